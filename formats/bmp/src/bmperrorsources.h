// The source paths that the module's internal errors name, one per component. A
// path names the component, not the file that raises it (the row sink reports as
// the pixel streams do); tests and fuzz targets expect internal errors through
// these same names.
#pragma once

namespace Image {
namespace BmpErrorSource {

constexpr const char* ImageInfo = "image/formats/bmp/src/bmpimageinfo";
constexpr const char* ImageCreator = "image/formats/bmp/src/bmpimagecreator";
constexpr const char* ImageFileImpl = "image/formats/bmp/src/bmpimagefileimpl";
constexpr const char* ImageRecorder = "image/formats/bmp/src/bmpimagerecorder";
constexpr const char* ImageSaveParams = "image/formats/bmp/src/bmpimagesaveparams";
constexpr const char* Streams = "image/formats/bmp/src/bmpstreams";
constexpr const char* RleReader = "image/formats/bmp/src/bmprlereader";
constexpr const char* DibCodes = "image/formats/bmp/src/bmpdibcodes";

}  // namespace BmpErrorSource
}  // namespace Image
