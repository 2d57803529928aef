// Process entry of the desktop host. On the console the media layer owns the
// process entry and calls SDL_main; here main stands in for that layer.
#include "core/trs.h"

int SDL_main(int argc, char** argv)
{
    return SDLmain(argc, argv);
}

int main(int argc, char** argv)
{
    return SDL_main(argc, argv);
}
