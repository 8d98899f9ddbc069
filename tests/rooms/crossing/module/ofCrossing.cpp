// A module file that reaches into the game's header: what the rooms check must refuse.
#include <game/sandbox/ofDecoderProcess.h>
