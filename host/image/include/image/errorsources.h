// The source paths that the host image library's internal errors name, one per
// component; tests expect internal errors through these same names.
#pragma once

namespace Image {
namespace HostErrorSource {

constexpr const char* ColorMap = "image/host/colormap";
constexpr const char* ColorMask = "image/host/colormask";
constexpr const char* ConvertImage = "image/host/convertimage";
constexpr const char* ExtensionsManager = "image/host/extensionsmanager";
constexpr const char* GrayImage = "image/host/grayimage";
constexpr const char* ImageServices = "image/host/imageservices";
constexpr const char* RgbImage = "image/host/rgbimage";
constexpr const char* RgbaImage = "image/host/rgbaimage";
constexpr const char* RleImage = "image/host/rleimage";
constexpr const char* RootMetadata = "image/host/rootmetadata";

}  // namespace HostErrorSource
}  // namespace Image
