// The HEVC codec that libheif decodes HEIC pictures with, in the decoder's process: libde265 on the
// calling thread alone. libheif's own libde265 codec starts a worker thread for every picture, and
// the decoder may start none; this one is registered ahead of it. With libheif, the only file besides
// ofHeifReader.cpp that holds libheif's types.
#pragma once

struct heif_decoder_plugin;

const heif_decoder_plugin& ofHeifHevcCodec();
