/*
 * Entry point: returns whatever exit code lumivarMain gives.
 */
#include "gui/Startup.h"

int main(int argc, char** argv) {
    return lumivarMain(argc, argv);
}
