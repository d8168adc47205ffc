// Everything of Foundation, for callers that want the whole of it.
#pragma once

#include "platform/foundation/array.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/constant_string.h"
#include "platform/foundation/data.h"
#include "platform/foundation/dictionary.h"
#include "platform/foundation/format.h"
#include "platform/foundation/number.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/foundation/url.h"
