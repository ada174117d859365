// The Mods page's 3-D model viewer:
// - BM_ViewerUpload: handing a 50,000-triangle model (one mesh, 150,000
//   vertices, vertex colours only) to the OpenGL view and drawing the first
//   frame, which uploads the vertex buffer, then reading the frame back.
// - BM_ViewerFrame: one more frame of the uploaded model (matrix and one
//   draw call), read back the same way; the difference to the upload is the
//   upload itself.
// - BM_RefreshModels: the viewer's list rebuilt from a mod with 1,000 model
//   files and a level's cached originals with 1,000 (half of them replaced
//   by the mod), as every selection change and level keystroke does.
// The OpenGL cases need an X server (software OpenGL is fine): run the
// program under `xvfb-run -a` with LIBGL_ALWAYS_SOFTWARE=1; without DISPLAY
// they are skipped and the list case runs offscreen.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QTableWidget>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/launcher.h"
#include "app/model_view.h"
#include "data/folders.h"
#include "mods/info.h"
#include "mods/mods_folder.h"
#include "support/tools.h"

namespace {

constexpr int kGridColumns = 250;
constexpr int kGridRows = 100;  // 250 x 100 quads = 50,000 triangles
constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;

// Two triangles per grid cell, as corner offsets.
constexpr std::pair<int, int> kQuadCorners[6] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};

tn::mods::PreviewModel gridModel() {
    tn::mods::PreviewMesh mesh;
    mesh.vertices.reserve(static_cast<std::size_t>(kGridColumns) * kGridRows * 6 * tovrin::kVertexFloats);
    auto vertex = [&](int x, int y) {
        const float fx = static_cast<float>(x) / kGridColumns, fy = static_cast<float>(y) / kGridRows;
        mesh.vertices.insert(mesh.vertices.end(),
                             {fx * 2 - 1, fy - 0.5f, 0.1f * fx * fy, fx, fy, 0.5f, fy * 0.5f, 0.25f, 1.0f});
    };
    for (int y = 0; y < kGridRows; ++y) {
        for (int x = 0; x < kGridColumns; ++x) {
            for (const auto& [dx, dy] : kQuadCorners)
                vertex(x + dx, y + dy);
        }
    }
    tn::mods::PreviewModel model;
    model.meshes.push_back(std::move(mesh));
    return model;
}

// An OpenGL context can be made; else the benchmark is skipped.
bool openGlAvailable(benchmark::State& state) {
    QOpenGLContext probe;
    if (getenv("DISPLAY") == nullptr || !probe.create()) {
        state.SkipWithError("no OpenGL: run under xvfb-run -a with LIBGL_ALWAYS_SOFTWARE=1");
        return false;
    }
    return true;
}

// The view shown with its OpenGL context; else the benchmark is skipped.
bool showView(benchmark::State& state, tovrin::ModelView& view) {
    view.resize(kFrameWidth, kFrameHeight);
    view.show();
    for (int i = 0; i < 1000 && !view.isValid(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!view.isValid()) {
        state.SkipWithError("the view got no OpenGL context");
        return false;
    }
    return true;
}

void BM_ViewerUpload(benchmark::State& state) {
    if (!openGlAvailable(state))
        return;
    tovrin::ModelView view;
    if (!showView(state, view))
        return;
    const tn::mods::PreviewModel model = gridModel();
    for (auto _ : state) {
        view.setModel(model);
        const QImage frame = view.grabFramebuffer();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["triangles"] = static_cast<double>(view.triangleCount());
}
BENCHMARK(BM_ViewerUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ViewerFrame(benchmark::State& state) {
    if (!openGlAvailable(state))
        return;
    tovrin::ModelView view;
    if (!showView(state, view))
        return;
    view.setModel(gridModel());
    view.grabFramebuffer();  // the upload
    for (auto _ : state) {
        const QImage frame = view.grabFramebuffer();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["triangles"] = static_cast<double>(view.triangleCount());
}
BENCHMARK(BM_ViewerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefreshModels(benchmark::State& state) {
    constexpr int kFiles = 1000;
    tn::test::IsolatedHome home;
    tn::mods::Info info;
    info.folder = tn::mods::modsRoot() / "big";
    info.name = "Big";
    if (!tn::mods::saveInfo(info).empty()) {
        state.SkipWithError("cannot write the mod");
        return;
    }
    const auto cache = home.home() / ".cache" / "tovrin" / "viewer" / "orl" / "L01A";
    for (int i = 0; i < kFiles; ++i) {
        tn::test::writeText(info.folder / fmt::format("models/orl/l01a/{}.glb", i * 2), "x");
        tn::test::writeText(cache / fmt::format("models/orl/l01a/{}.gltf", i), "x");
    }
    tovrin::Launcher window;
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("modsTable"));
    if (table == nullptr || table->rowCount() != 1) {
        state.SkipWithError("the mods table does not list the mod");
        return;
    }
    table->setCurrentCell(0, 0);
    if (window.selectedModId() != "big") {
        state.SkipWithError("the mod is not selected");
        return;
    }
    for (auto _ : state)
        window.refreshModels();
    state.SetItemsProcessed(state.iterations() * kFiles * 2);
}
BENCHMARK(BM_RefreshModels)->Unit(benchmark::kMillisecond);

}  // namespace

// One application object for all cases: on the X server when there is one
// (software OpenGL), else offscreen.
int main(int argc, char** argv) {
    if (getenv("DISPLAY") != nullptr) {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    } else {
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
