// tovrin-modkit: exports a level's assets in the mod layout, validates mods
// and creates new ones. Everything lives in the modkit library; see cli.h.
#include "modkit/cli.h"

int main(int argc, char** argv) {
    return tn::modkit::runModkit(argc, argv);
}
