// Former path of the dispatching entries: dispatch/curve.hpp (see ../README.md).
#pragma once

#include "dispatch/curve.hpp"
