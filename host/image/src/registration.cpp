// Registers the image library's objects with the foundation's factory when the
// library is loaded.
#include "hostobjects.h"
#include "quarn/factory.h"

namespace Image {

namespace {

struct CObjectEntry {
    const char* name;
    Qrn::TObjectCreator creator;
};

const CObjectEntry Objects[] = {
    {"Image.ExtensionsManager", CreateExtensionsManagerObject},
    {"Image.ImageServices", CreateImageServicesObject},
    {"Image.RgbColorMap", CreateRgbColorMapObject},
    {"Image.RgbColorMask", CreateRgbColorMaskObject},
    {"Image.RootMetadata", CreateRootMetadataObject},
};

class CRegistration {
public:
    CRegistration()
    {
        for (const CObjectEntry& entry : Objects) Qrn::RegisterObjectCreator(entry.name, entry.creator);
        // The registry exists from the start, so that its own blocks never show up
        // in a caller's live-block count.
        GetProcessFormatList();
    }
    ~CRegistration()
    {
        for (const CObjectEntry& entry : Objects) Qrn::UnregisterObjectCreator(entry.name);
    }
};

const CRegistration registration;

}  // namespace

}  // namespace Image
