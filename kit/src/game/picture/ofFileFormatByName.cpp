// A picture format guessed from a file's name, by a plain table.
#include "game/picture/ofFileFormatByName.h"

#include <algorithm>
#include <cstddef>

namespace {

// An extension may stand in several rows, as pbm does for both pbm and pbmRaw.
struct NamedFormat {
    ofFileFormat format;
    // The format's extensions and its name, lower case, each with a comma after it.
    const char* names;
};

// In the order of ofFileFormat, so that the first format a name fits is the one tried.
constexpr NamedFormat namedFormats[] = {
    {ofFileFormat::bmp, "bmp,"},
    {ofFileFormat::ico, "ico,"},
    {ofFileFormat::jpeg, "jpg,jif,jpeg,jpe,"},
    {ofFileFormat::jng, "jng,"},
    {ofFileFormat::koala, "koa,koala,"},
    {ofFileFormat::iff, "iff,lbm,"},
    {ofFileFormat::mng, "mng,"},
    {ofFileFormat::pbm, "pbm,"},
    {ofFileFormat::pbmRaw, "pbm,pbmraw,"},
    {ofFileFormat::pcd, "pcd,"},
    {ofFileFormat::pcx, "pcx,"},
    {ofFileFormat::pgm, "pgm,"},
    {ofFileFormat::pgmRaw, "pgm,pgmraw,"},
    {ofFileFormat::png, "png,"},
    {ofFileFormat::ppm, "ppm,"},
    {ofFileFormat::ppmRaw, "ppm,ppmraw,"},
    {ofFileFormat::ras, "ras,"},
    {ofFileFormat::targa, "tga,targa,"},
    {ofFileFormat::tiff, "tif,tiff,"},
    {ofFileFormat::wbmp, "wap,wbmp,wbm,"},
    {ofFileFormat::psd, "psd,psb,"},
    {ofFileFormat::cut, "cut,"},
    {ofFileFormat::xbm, "xbm,"},
    {ofFileFormat::xpm, "xpm,"},
    {ofFileFormat::dds, "dds,"},
    {ofFileFormat::gif, "gif,"},
    {ofFileFormat::hdr, "hdr,"},
    {ofFileFormat::g3, "g3,"},
    {ofFileFormat::sgi, "sgi,rgb,rgba,bw,"},
    {ofFileFormat::exr, "exr,"},
    {ofFileFormat::j2k, "j2k,j2c,"},
    {ofFileFormat::jp2, "jp2,"},
    {ofFileFormat::pfm, "pfm,"},
    {ofFileFormat::pict, "pct,pict,pic,"},
    {ofFileFormat::raw, "3fr,arw,bay,bmq,cap,cine,cr2,crw,cs1,dc2,dcr,drf,dsc,dng,erf,fff,ia,iiq,k25,kc2,kdc,mdc,mef,"
                        "mos,mrw,nef,nrw,orf,pef,ptx,pxn,qtk,raf,raw,rdc,rw2,rwl,rwz,sr2,srf,srw,sti,x3f,"},
    {ofFileFormat::webp, "webp,"},
    {ofFileFormat::jpegXr, "jxr,wdp,hdp,jpeg-xr,"},
};

// Only the ASCII letters change, whatever the locale; other bytes, such as those of UTF-8 names,
// pass through.
char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), lowerCase);
    return text;
}

// The size test must come first: for a text shorter than the ending, the unsigned subtraction
// would wrap round and compare would throw.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

ofFileFormat ofFileFormatByName(const std::string& fileName) {
    const std::string name = lowerCased(fileName);
    // These endings carry their dot, so a bare "heic" is not taken for HEIF, whereas a bare "png"
    // does fit the table below.
    for (const char* extension : {".heic", ".heif", ".hif", ".avif"}) {
        if (endsWith(name, extension)) {
            return ofFileFormat::heif;
        }
    }
    if (endsWith(name, ".jxl")) {
        return ofFileFormat::jxl;
    }
    const std::size_t dot = name.rfind('.');
    // The closing comma makes the key match to the end of an entry: "Photo.JPG" gives "jpg,",
    // while "jp," fits neither "jpg," nor "jpeg,".
    const std::string key = (dot == std::string::npos ? name : name.substr(dot + 1)) + ",";
    // Just the comma is left of an empty name or of one that ends in a dot.
    if (key.size() == 1) {
        return ofFileFormat::none;
    }
    for (const NamedFormat& named : namedFormats) {
        const std::string names = named.names;
        // The position steps from one entry's start to the next: for "jpe," in the jpeg row it
        // goes 0, 4, 8, 13 and matches at 13. Each list must end in a comma, since a failed find
        // plus one would wrap to 0 and start the loop over.
        for (std::size_t at = 0; at < names.size(); at = names.find(',', at) + 1) {
            if (names.compare(at, key.size(), key) == 0) {
                return named.format;
            }
        }
    }
    return ofFileFormat::none;
}
