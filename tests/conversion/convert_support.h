// Until the hot folder's test moves beside them: the batch tool's test support.
#pragma once

#include "apps/veldor-convert/convert_support.h"
