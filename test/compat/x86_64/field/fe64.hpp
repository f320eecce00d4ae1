// Former path of the 4 x 64-bit field: x86_64/fe64/fe64.hpp (see ../../README.md).
#pragma once

#include "x86_64/fe64/fe64.hpp"
