// The kit's decoders, answering through the decoders' libraries module that the zygote loaded.
#include "decoder/ofPictureReaders.h"

#include "decoder/ofDecoderLoop.h"
#include "decoder/ofDecoderModule.h"
#include "module/ofDecoderLibraries.h"
#include "wire/ofDecoderEntry.h"

namespace ofPictureReaders {

namespace {

// Looks the module up at the moment of the call and does nothing in a process that has none
// loaded.
void warmUpWithTheModule() {
    if (const ofDecoderLibraries* libraries = ofDecoderModule::loaded()) {
        libraries->warmUp();
    }
}

}  // namespace

ofDecoderProtocol::Status answer(int fileFd, const ofDecoderRequest& request, int replyFd) {
    const ofDecoderLibraries* libraries = ofDecoderModule::loaded();
    // Without the module neither descriptor is touched; the status is all the caller gets.
    return libraries ? libraries->answer(fileFd, request, replyFd) : ofDecoderProtocol::Status::outOfOrder;
}

void serveWithReaders(int socketFd) {
    // Warm-up comes before the first request is served, so its cost does not fall on that request.
    ofDecoderLoop::warmUp(&warmUpWithTheModule);
    ofDecoderLoop::serve(socketFd, &answer);
}

}  // namespace ofPictureReaders

void ofServePictures(int socketFd) { ofPictureReaders::serveWithReaders(socketFd); }
