// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/search.h"
