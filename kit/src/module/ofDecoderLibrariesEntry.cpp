// The decoders' libraries module's one entry point (ofDecoderLibraries): the readers' set-up, the
// filters' compiler, and the decoder's work behind one table. Run by the zygote and the decoders.
// The module holds its own copies of the kit code it needs (the readers, ofPixels, the socket's
// writers), so that it calls nothing of the program's.
#include "module/ofDecoderLibraries.h"

#include "module/ofDecoderFilters.h"
#include "module/ofDecoderWork.h"
#include "module/ofJxlReader.h"

namespace {

bool startThreads(unsigned count) { return ofJxlReader::startThreads(count); }

const ofDecoderLibraries table{
    ofDecoderLibrariesLayout, &ofDecoderWork::prepare, &startThreads, &ofCompileDecoderFilter, &ofDecoderWork::warmUp,
    &ofDecoderWork::answer,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ofDecoderLibraries* ofDecoderLibrariesEntry() { return &table; }
