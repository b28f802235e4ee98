#include "motion_test.h"
