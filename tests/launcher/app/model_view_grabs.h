#pragma once
// The ModelView pictures: the offscreen test program cannot draw with OpenGL,
// so the on-screen test starts this same program again as a child on its own
// X server (software OpenGL) with TN_MODEL_VIEW_GRABS naming a folder. The
// child draws the cases below, saves what each frame buffer holds as
// <folder>/<case>.png, takes a screenshot of the Mods page with a preview as
// <folder>/mods-page.png and exits; the test checks the pictures.
#include <filesystem>
#include <string>
#include <vector>

#include "mods/preview.h"

namespace tovrin::test {

// Status of a child that found no OpenGL on its display.
constexpr int kNoOpenGlStatus = 77;

// The widget size of every case (the centre pixel lies at its half).
constexpr int kGrabWidth = 160;
constexpr int kGrabHeight = 120;

// A square of side 2 around the origin in the x-y plane, two triangles, with
// texture coordinates 0..1 across it and one vertex colour.
tn::mods::PreviewMesh squareMesh(float r, float g, float b, float a);

// A GLB file holding that square (vertex colour from a red base colour
// factor, so the preview shows it pure red).
void writeRedSquareGlb(const std::filesystem::path& file);

// The names of the grab cases, in the order the child draws them.
std::vector<std::string> grabCaseNames();

// The child's whole run; returns its exit status.
int renderModelViewGrabs(const std::filesystem::path& folder);

}  // namespace tovrin::test
