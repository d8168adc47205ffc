#include "service/vocabulary.h"

#include "platform/foundation/constant_string.h"

namespace {
constinit ConstantString serviceIdentifierStorage{PELQUIN_SERVICE_ID};

#define PELQUIN_DEFINE_STORAGE(name, value) constinit ConstantString name##Storage{value};
PELQUIN_VOCABULARY(PELQUIN_DEFINE_STORAGE)
#undef PELQUIN_DEFINE_STORAGE
}  // namespace

constinit NSString* const kServiceIdentifier = serviceIdentifierStorage.get();

extern "C" {
#define PELQUIN_DEFINE_CONSTANT(name, value) constinit NSString* const name = name##Storage.get();
PELQUIN_VOCABULARY(PELQUIN_DEFINE_CONSTANT)
#undef PELQUIN_DEFINE_CONSTANT
}
