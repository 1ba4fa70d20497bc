// IStringList is part of the host-facing interfaces: its declaration lives with them.
#pragma once

#include "osmira/string_list.h"
