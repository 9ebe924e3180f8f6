// The source paths that the toolkit's internal errors name, one per component: the
// streams, the services, the metadata entry and the colour index, whichever file raises them; tests
// expect internal errors through these same names.
#pragma once

namespace Image {
namespace ToolsetErrorSource {

constexpr const char* CommonStreams = "image/libraries/toolset/src/commonstreams";
constexpr const char* CommonServices = "image/libraries/toolset/src/commonservices";
constexpr const char* MetadataEntry = "image/libraries/toolset/src/metadataentry";
constexpr const char* ColorIndex = "image/libraries/toolset/src/colorindex";

}  // namespace ToolsetErrorSource
}  // namespace Image
