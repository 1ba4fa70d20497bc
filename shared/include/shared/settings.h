// ISettings is part of the host-facing interfaces: its declaration lives with them.
#pragma once

#include "osmira/settings.h"
