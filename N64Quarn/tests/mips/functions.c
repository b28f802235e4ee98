/* Small routines built for the MIPS target; the translator's results on them are compared with an
   emulator running the same words. Leaf functions and calls inside this file only. */

typedef unsigned int u32;
typedef unsigned char u8;

int sum_words(const int* p, int n) {
    int s = 0;
    for (int i = 0; i < n; ++i) s += p[i];
    return s;
}

void copy_bytes(u8* dst, const u8* src, int n) {
    for (int i = 0; i < n; ++i) dst[i] = src[i];
}

u32 load_unaligned(const u8* p) {
    u32 v;
    __builtin_memcpy(&v, p, 4);
    return v;
}

void store_unaligned(u8* p, u32 v) { __builtin_memcpy(p, &v, 4); }

int divide(int a, int b) { return a / b; }
int remainder_of(int a, int b) { return a % b; }
u32 divide_unsigned(u32 a, u32 b) { return a / b; }

long long multiply_wide(long long a, long long b) { return a * b; }
unsigned long long multiply_halves(u32 a, u32 b) { return (unsigned long long)a * b; }

int shifts(int x, int n) { return (x >> n) ^ (int)((u32)x >> (n + 1)) ^ (x << (n & 7)); }
int compare(int a, int b) { return (a < b) * 4 + ((u32)a < (u32)b) * 2 + (a == b); }

int classify(int x, int y) {
    switch (x) {
    case 0: return y + 7;
    case 1: return y * 3;
    case 2: return y - 100;
    case 3: return y ^ 0x5A5A;
    case 4: return y << 3;
    case 5: return -y;
    case 6: return y >> 2;
    default: return 99;
    }
}

float multiply_add(float a, float b, float c) { return a * b + c; }
double polynomial(double x) { return x * x * 0.5 + x - 3.25; }
int float_to_int(float f) { return (int)f; }
float int_to_float(int i) { return (float)i; }
double mixed(float a, int b) { return (double)a / (b + 1); }

__attribute__((noinline)) int helper(int x) { return x * 5 + 1; }
int calls_helper(int a, int b) { return helper(a) - helper(b); }
int call_through(int (*f)(int), int x) { return f(x) + 1; }

static int counter;
int bump(int n) {
    counter += n;
    return counter;
}

/* Sorts n words in place: loads, stores, nested loops. */
void sort_words(int* p, int n) {
    for (int i = 1; i < n; ++i) {
        int v = p[i], j = i - 1;
        while (j >= 0 && p[j] > v) {
            p[j + 1] = p[j];
            --j;
        }
        p[j + 1] = v;
    }
}
