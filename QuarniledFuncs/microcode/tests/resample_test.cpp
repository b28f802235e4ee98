#include "microcode_fixture.h"
