// The RSP records of the workload as the vertex shaders read them (std430, as the C++ records).
struct RSPViewport {
    vec3 scale;
    float scalePad;
    vec3 translate;
    float translatePad;
};

struct RSPFog {
    float mul;
    float offset;
};

// kc 0 marks a directional light; the last light of a vertex's run is its ambient light.
struct RSPLight {
    vec3 posDir;
    uint kc;
    vec3 col;
    uint kl;
    vec3 colc;
    uint kq;
};

struct RSPLookAt {
    vec3 x;
    float xPad;
    vec3 y;
    float yPad;
};

// Matrices are used as stored: rowTimes(v, M) = v.x * M[0] + v.y * M[1] + v.z * M[2] + v.w * M[3],
// timesColumn(M, v) = (dot(v, M[0]), dot(v, M[1]), dot(v, M[2]), dot(v, M[3])).
vec4 rowTimes(vec4 v, mat4 m) { return m * v; }
vec4 timesColumn(mat4 m, vec4 v) { return v * m; }
