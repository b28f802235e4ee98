#include "function_calls_test.h"
