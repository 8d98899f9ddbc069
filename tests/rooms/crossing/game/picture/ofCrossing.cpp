// A game file that reaches into a decoder's header: what the rooms check must refuse.
#include "game/picture/ofCrossing.h"
#  include "decoder/ofFreeImageDecoder.h"
