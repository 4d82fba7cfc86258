#pragma once
// The Mesh screen (screen 3), once the mesh worker has sent its first status:
// six sections drawn from that status and the pairing form, whose buttons send
// the worker its commands.

namespace j4::app {

class DesktopApp;

void mesh_screen(DesktopApp& app);

}  // namespace j4::app
