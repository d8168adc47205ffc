// Marks a symbol of the library's public interface; everything else stays hidden, and
// the module's version script lists exactly the marked names.
#pragma once

#define PELQUIN_EXPORT __attribute__((visibility("default")))
