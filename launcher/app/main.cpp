// tovrin-launcher: the desktop launcher. No options of its own; the arguments
// are passed on to a newer launcher it hands off to.
#include "app/startup.h"

int main(int argc, char** argv) {
    return tovrin::runLauncher(argc, argv);
}
