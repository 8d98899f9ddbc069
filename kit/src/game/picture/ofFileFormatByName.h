// The format a picture file's name suggests, for files whose content says nothing. Run by the game.
#pragma once

#include "wire/ofFileFormat.h"

#include <string>

// FreeImage's rule, by a table of the kit's own: the name's part after its last dot (the whole
// name where it has none), in any case, as one of a format's extensions or its name; and the
// HEIF and JPEG XL extensions of the kit's own readers.
ofFileFormat ofFileFormatByName(const std::string& fileName);
