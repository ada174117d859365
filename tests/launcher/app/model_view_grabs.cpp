/*
 * Draws each of a fixed list of ModelView cases, saves each frame buffer as a PNG in the given
 * folder, then captures the whole Launcher window on its Mods page. renderModelViewGrabs first
 * checks that an OpenGL context can be created at all, then runs grabCasesToFiles and then
 * screenshotModsPage, and stops at the first failure. Each case pairs a model builder, which gets
 * the output folder so it can write files the model refers to, with optional input sent after the
 * model is set. One ModelView is reused for every case. squareMesh and writeRedSquareGlb build the
 * same square from kCorners.
 */
#include "model_view_grabs.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QOpenGLContext>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <utility>

#include "app/launcher.h"
#include "app/model_view.h"
#include "mods/info.h"
#include "mods/mods_folder.h"
#include "support/gltf_builder.h"
#include "support/png_writer.h"
#include "support/tools.h"
#include "window_driver.h"

namespace tovrin::test {

namespace fs = std::filesystem;

namespace {

// glTF accessor component type codes for FLOAT and UNSIGNED_SHORT, used by writeRedSquareGlb.
constexpr int kFloat = 5126;
constexpr int kUnsignedShort = 5123;

// Corners of the square, two triangles: (-1,-1) (1,-1) (1,1) and (-1,-1)
// (1,1) (-1,1), with u, v running 0..1 from the lower left.
constexpr float kCorners[6][4] = {
    {-1, -1, 0, 1}, {1, -1, 1, 1}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, 1, 1, 0}, {-1, 1, 0, 0},
};

// A 4 x 4 picture: an opaque green ring around 2 x 2 red texels of alpha 64.
std::vector<std::uint8_t> ringPicture() {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Only texels with x and y both in 1..2 are inner, so 4 of the 16 are red with alpha
            // 64 and the other 12 are opaque green.
            const bool inner = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            const std::uint8_t texel[4] = {static_cast<std::uint8_t>(inner ? 255 : 0),
                                           static_cast<std::uint8_t>(inner ? 0 : 255), 0,
                                           static_cast<std::uint8_t>(inner ? 64 : 255)};
            // Rows are appended top to bottom at 4 bytes per texel, giving 64 bytes of RGBA.
            rgba.insert(rgba.end(), texel, texel + 4);
        }
    }
    // imageData gets encoded PNG bytes, not raw RGBA.
    return tn::test::pngFile(4, 4, rgba);
}

tn::mods::PreviewModel modelOf(tn::mods::PreviewMesh mesh) {
    tn::mods::PreviewModel model;
    model.meshes.push_back(std::move(mesh));
    return model;
}

struct GrabCase {
    const char* name;
    // Receives the output folder, so a case can write a picture file before returning a model that
    // points at it.
    std::function<tn::mods::PreviewModel(const fs::path& folder)> model;
    std::function<void(ModelView&)> after;  // input after the model was handed in
};

// A vertical angle delta; 120 per notch makes 120 * 100 a turn of 100 notches. sendEvent delivers
// the event before returning, so the grab that follows sees its effect.
void turnWheel(ModelView& view, int delta) {
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &event);
}

const std::vector<GrabCase>& grabCases() {
    // Built once; this order is both the drawing order and the order grabCaseNames reports.
    static const std::vector<GrabCase> cases = {
        {"empty", [](const fs::path&) { return tn::mods::PreviewModel{}; }, {}},
        {"nan",
         [](const fs::path&) {
             tn::mods::PreviewMesh mesh = squareMesh(0.5f, 0.0f, 0.0f, 1.0f);
             // Steps one vertex at a time and sets its first two floats, x and y, to NaN in all
             // six vertices.
             for (std::size_t i = 0; i < mesh.vertices.size(); i += kVertexFloats)
                 mesh.vertices[i] = mesh.vertices[i + 1] = std::numeric_limits<float>::quiet_NaN();
             return modelOf(std::move(mesh));
         },
         {}},
        {"red", [](const fs::path&) { return modelOf(squareMesh(0.5f, 0.0f, 0.0f, 1.0f)); }, {}},
        {"red-zoomed", [](const fs::path&) { return modelOf(squareMesh(0.5f, 0.0f, 0.0f, 1.0f)); },
         [](ModelView& view) { turnWheel(view, 120 * 100); }},
        {"cut",
         [](const fs::path&) {
             tn::mods::PreviewMesh mesh = squareMesh(0.5f, 0.5f, 0.5f, 1.0f);
             mesh.imageData = ringPicture();
             // "cut" and "blend" share the ring picture and differ only in this flag.
             mesh.alphaCut = true;
             return modelOf(std::move(mesh));
         },
         {}},
        {"blend",
         [](const fs::path&) {
             tn::mods::PreviewMesh mesh = squareMesh(0.5f, 0.5f, 0.5f, 1.0f);
             mesh.imageData = ringPicture();
             return modelOf(std::move(mesh));
         },
         {}},
        {"picture-file",
         [](const fs::path& folder) {
             const std::vector<std::uint8_t> blue = {0, 0, 255, 255};
             tn::mods::PreviewMesh mesh = squareMesh(0.5f, 0.5f, 0.5f, 1.0f);
             // Sets imagePath rather than imageData, and writes the file before returning so it
             // exists when setModel runs.
             mesh.imagePath = folder / "blue.png";
             tn::test::writeBytes(mesh.imagePath, tn::test::pngFile(1, 1, blue));
             return modelOf(std::move(mesh));
         },
         {}},
        // Wider than software OpenGL's largest texture (16384).
        {"huge-picture",
         [](const fs::path&) {
             // One texel wider than the 16384 limit; 2 rows make 32770 texels of 4 bytes each.
             constexpr std::uint32_t kWide = 16385;
             std::vector<std::uint8_t> blue;
             for (std::uint32_t i = 0; i < kWide * 2; ++i)
                 blue.insert(blue.end(), {0, 0, 255, 255});
             tn::mods::PreviewMesh mesh = squareMesh(0.5f, 0.5f, 0.5f, 1.0f);
             mesh.imageData = tn::test::pngFile(kWide, 2, blue);
             return modelOf(std::move(mesh));
         },
         {}},
        {"bad-picture",
         [](const fs::path&) {
             tn::mods::PreviewMesh mesh = squareMesh(0.25f, 0.25f, 0.25f, 1.0f);
             // Bytes that do not form a PNG file.
             mesh.imageData = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
             return modelOf(std::move(mesh));
         },
         {}},
    };
    return cases;
}

bool grabCasesToFiles(const fs::path& folder) {
    ModelView view;
    view.resize(kGrabWidth, kGrabHeight);
    view.show();
    // Grabbing needs the view's OpenGL context, so the cases wait until the view reports valid.
    if (!runUntil([&view] { return view.isValid(); })) {
        std::fprintf(stderr, "the view never got its OpenGL context\n");
        return false;
    }
    for (const GrabCase& grab : grabCases()) {
        // The model is set before the case's input, so that input acts on the new model.
        view.setModel(grab.model(folder));
        if (grab.after)
            grab.after(view);
        // A null frame or a failed save ends the run, and the remaining cases are not drawn.
        const QImage frame = view.grabFramebuffer();
        if (frame.isNull() ||
            !frame.save(QString::fromStdString((folder / (std::string(grab.name) + ".png")).string()))) {
            std::fprintf(stderr, "cannot grab or save %s\n", grab.name);
            return false;
        }
    }
    return true;
}

// The whole window on the Mods page, a mod with one model selected and that
// model previewed, captured from the X server with ImageMagick's import.
bool screenshotModsPage(const fs::path& folder) {
    // A mod named "Screenshot" in modsRoot()/shot; a non-empty result from saveInfo is treated as
    // failure.
    tn::mods::Info info;
    info.folder = tn::mods::modsRoot() / "shot";
    info.name = "Screenshot";
    if (!tn::mods::saveInfo(info).empty())
        return false;
    // A readable GLB model, and beside it a .gltf whose text is only "{".
    writeRedSquareGlb(info.folder / "models" / "orl" / "l01a" / "7.glb");
    tn::test::writeText(info.folder / "models" / "orl" / "l01a" / "8.gltf", "{");

    Launcher window;
    window.show();
    for (QToolButton* nav : window.findChildren<QToolButton*>()) {
        if (nav->text() == QStringLiteral("Mods"))
            nav->click();
    }
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("modsTable"));
    auto* list = window.findChild<QListWidget*>(QStringLiteral("modelList"));
    if (table == nullptr || list == nullptr)
        return false;
    // Selects the first row of the mods table, then moves every tab widget to its second tab.
    table->setCurrentCell(0, 0);
    for (QTabWidget* tabs : window.findChildren<QTabWidget*>())
        tabs->setCurrentIndex(1);
    // The model list must hold exactly three rows, or the screenshot is abandoned.
    if (list->count() != 3)
        return false;
    // What the status line says for a model that cannot be read, then for
    // the good one, which stays previewed for the screenshot.
    auto* status = window.findChild<QLabel*>(QStringLiteral("viewerStatus"));
    std::string said;
    for (int row : {2, 1}) {
        list->setCurrentRow(row);
        // The label is read right after each selection change, with no turn of the event loop in
        // between.
        said += status->text().toStdString() + "\n";
    }
    tn::test::writeText(folder / "status.txt", said);
    auto* view = window.findChild<ModelView*>();
    if (view == nullptr || !runUntil([view] { return view->isValid(); }))
        return false;
    // Let the window be exposed and paint (a few turns of the event loop)
    // before the capture.
    int turns = 0;
    // turns only counts checks made once the window handle exists and is exposed, so 21 such
    // checks are needed before it returns true.
    if (!runUntil([&] {
            return window.windowHandle() != nullptr && window.windowHandle()->isExposed() && ++turns > 20;
        }))
        return false;
    // ImageMagick's import grabs the whole root window into the quoted PNG path; success is judged
    // only by its exit code.
    const auto shot = tn::test::runCommand("import -window root " +
                                           tn::test::shellQuote((folder / "mods-page.png").string()));
    return shot.exitCode == 0;
}

}  // namespace

tn::mods::PreviewMesh squareMesh(float r, float g, float b, float a) {
    tn::mods::PreviewMesh mesh;
    for (const auto& corner : kCorners) {
        // Fills x, y, z = 0, u, v, then r, g, b, a; six corners give six such vertices.
        const float vertex[kVertexFloats] = {corner[0], corner[1], 0.0f, corner[2], corner[3], r, g, b, a};
        mesh.vertices.insert(mesh.vertices.end(), vertex, vertex + kVertexFloats);
    }
    return mesh;
}

void writeRedSquareGlb(const fs::path& file) {
    tn::test::GltfBuilder b;
    std::vector<float> positions;
    // Positions only, with no texture coordinates or colours; colour comes from the material.
    for (const auto& corner : kCorners)
        positions.insert(positions.end(), {corner[0], corner[1], 0.0f});
    const int pos = b.accessor(b.floats(positions), kFloat, "VEC3", 6);
    // glTF requires min and max on a POSITION accessor; the square spans -1..1 in x and y with z =
    // 0.
    b.doc["accessors"][pos]["min"] = {-1, -1, 0};
    b.doc["accessors"][pos]["max"] = {1, 1, 0};
    // One index per vertex, in kCorners order.
    const std::vector<std::uint16_t> indices = {0, 1, 2, 3, 4, 5};
    const int idx = b.accessor(b.u16s(indices), kUnsignedShort, "SCALAR", 6);
    // A single material with an opaque red base colour factor, used by the only primitive.
    b.doc["materials"] = {{{"pbrMetallicRoughness", {{"baseColorFactor", {1, 0, 0, 1}}}}}};
    b.doc["meshes"] = {
        {{"primitives", {{{"attributes", {{"POSITION", pos}}}, {"indices", idx}, {"material", 0}}}}}};
    b.doc["nodes"] = {{{"mesh", 0}, {"name", "part0"}}};
    b.doc["scenes"] = {{{"nodes", {0}}}};
    b.doc["scene"] = 0;
    // forGlb gives the JSON part, and glbFile packs it together with the binary buffer b.bin.
    tn::test::writeBytes(file, tn::test::glbFile(b.forGlb(), b.bin));
}

std::vector<std::string> grabCaseNames() {
    std::vector<std::string> names;
    for (const GrabCase& grab : grabCases())
        names.push_back(grab.name);
    return names;
}

// A throwaway context shows whether OpenGL is available on this display before any widget is made.
int renderModelViewGrabs(const fs::path& folder) {
    QOpenGLContext probe;
    if (!probe.create()) {
        std::fprintf(stderr, "no OpenGL context on this display\n");
        // A distinct status, so the parent can tell a missing OpenGL apart from a failed case (1)
        // or a failed screenshot (2).
        return kNoOpenGlStatus;
    }
    if (!grabCasesToFiles(folder))
        return 1;
    if (!screenshotModsPage(folder)) {
        std::fprintf(stderr, "the Mods page screenshot failed\n");
        return 2;
    }
    return 0;
}

}  // namespace tovrin::test
