// ModelView: what handing in a model sets, the camera's input and clamps, a
// widget destroyed without ever being shown (all offscreen), and the pictures
// it really draws, grabbed by a child of this program on the test's own X
// server with software OpenGL.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QProcess>
#include <QWheelEvent>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/model_view.h"
#include "model_view_grabs.h"
#include "support/tools.h"
#include "window_driver.h"

namespace tovrin {

struct ModelViewTest {
    static float yaw(const ModelView& v) { return v.yaw; }
    static float pitch(const ModelView& v) { return v.pitch; }
    static float zoom(const ModelView& v) { return v.zoom; }
    static std::array<float, 3> boundsMin(const ModelView& v) { return v.boundsMin; }
    static std::array<float, 3> boundsMax(const ModelView& v) { return v.boundsMax; }
    static bool uploadPending(const ModelView& v) { return v.uploadPending; }
};

namespace {

namespace fs = std::filesystem;
using Bounds = std::array<float, 3>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kBig = 1e30f;

// A mesh of the given positions, each vertex with u, v 0 and colour 0.5; the
// tail floats (a cut vertex) are appended as they are.
tn::mods::PreviewMesh meshAt(const std::vector<Bounds>& positions, std::vector<float> tail = {}) {
    tn::mods::PreviewMesh mesh;
    for (const Bounds& p : positions)
        mesh.vertices.insert(mesh.vertices.end(), {p[0], p[1], p[2], 0, 0, 0.5f, 0.5f, 0.5f, 1});
    mesh.vertices.insert(mesh.vertices.end(), tail.begin(), tail.end());
    return mesh;
}

void press(ModelView& view, QPointF at) {
    QMouseEvent event(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
}

void moveTo(ModelView& view, QPointF at) {
    QMouseEvent event(QEvent::MouseMove, at, at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
}

void wheel(ModelView& view, int delta) {
    QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &event);
}

void doubleClick(ModelView& view) {
    QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
}

TEST(ModelView, HandingInAModelSetsBoundsAndTriangleCount) {
    struct Case {
        const char* name;
        std::vector<tn::mods::PreviewMesh> meshes;
        std::uint64_t triangles;
        Bounds min, max;
    };
    const Case cases[] = {
        // No vertex: the bounds keep their far-away start, min above max.
        {"empty", {}, 0, {kBig, kBig, kBig}, {-kBig, -kBig, -kBig}},
        {"one triangle", {meshAt({{1, 2, 3}, {-4, 5, 0.5f}, {0, -6, 7}})}, 1, {-4, -6, 0.5f}, {1, 5, 7}},
        // 53 floats hold 1 whole triangle (and x, y, z of a sixth vertex),
        // 28 floats 1: each mesh is rounded down on its own (81 / 27 = 3).
        {"rounded per mesh",
         {meshAt({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 2, 2}}, {-3, 9, 4, 0, 0, 0, 0, 0}),
          meshAt({{0, 0, 0}, {1, 1, 1}, {0, 1, 0}}, {5})},
         2,
         {-3, 0, 0},
         {2, 9, 4}},
        // Non-finite coordinates leave the bounds alone.
        {"non-finite vertices",
         {meshAt({{0, 0, 0}, {1, 2, 3}, {kNaN, 50, 50}, {kInf, -70, 0}, {2, kNaN, -9}, {-kInf, 1, 1}})},
         2,
         {0, 0, 0},
         {1, 2, 3}},
        {"only NaN",
         {meshAt({{kNaN, kNaN, kNaN}, {kNaN, 0, 0}, {0, 0, kNaN}})},
         1,
         {kBig, kBig, kBig},
         {-kBig, -kBig, -kBig}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelView view;
        press(view, QPointF(0, 0));
        moveTo(view, QPointF(40, 40));
        wheel(view, 240);
        tn::mods::PreviewModel model;
        model.meshes = c.meshes;
        model.nodeNames = {"part0", ""};
        view.setModel(std::move(model));
        EXPECT_EQ(view.triangleCount(), c.triangles);
        EXPECT_EQ(ModelViewTest::boundsMin(view), c.min);
        EXPECT_EQ(ModelViewTest::boundsMax(view), c.max);
        EXPECT_TRUE(ModelViewTest::uploadPending(view));
        // A new model puts the camera back.
        EXPECT_EQ(ModelViewTest::yaw(view), 30.0f);
        EXPECT_EQ(ModelViewTest::pitch(view), 15.0f);
        EXPECT_EQ(ModelViewTest::zoom(view), 1.0f);
    }
}

TEST(ModelView, DraggingTurnsTheCameraAndStopsThePitchAtNinetyDegrees) {
    struct Case {
        const char* name;
        std::vector<QPointF> moves;  // after a press at (100, 100)
        float yaw, pitch;
    };
    const Case cases[] = {
        {"right and down", {{110, 120}}, 35.0f, 25.0f},
        {"moves add up from the last position", {{110, 100}, {130, 90}}, 45.0f, 10.0f},
        {"far down", {{100, 1100}}, 30.0f, 89.0f},
        {"far up", {{100, -900}}, 30.0f, -89.0f},
        {"back from the stop", {{100, 1100}, {100, 1080}}, 30.0f, 79.0f},
        {"yaw has no limit", {{2100, 100}}, 1030.0f, 15.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelView view;
        press(view, QPointF(100, 100));
        for (QPointF at : c.moves)
            moveTo(view, at);
        EXPECT_FLOAT_EQ(ModelViewTest::yaw(view), c.yaw);
        EXPECT_FLOAT_EQ(ModelViewTest::pitch(view), c.pitch);
        doubleClick(view);
        EXPECT_EQ(ModelViewTest::yaw(view), 30.0f);
        EXPECT_EQ(ModelViewTest::pitch(view), 15.0f);
    }
}

TEST(ModelView, TheWheelZoomsWithinItsLimits) {
    struct Case {
        std::vector<int> deltas;
        float zoom;  // 0.999 to the power of the summed deltas (python3), clamped
    };
    const Case cases[] = {
        {{0}, 1.0f},
        {{120}, 0.8868672f},
        {{-120}, 1.1275645f},
        {{120 * 1000}, 0.05f},
        {{-120 * 1000}, 20.0f},
        {{-120 * 1000, 120}, 17.737343f},  // from the upper stop, one notch closer
    };
    for (const Case& c : cases) {
        ModelView view;
        for (int delta : c.deltas)
            wheel(view, delta);
        EXPECT_NEAR(ModelViewTest::zoom(view), c.zoom, 1e-5f) << c.deltas.size() << " " << c.deltas[0];
        doubleClick(view);
        EXPECT_EQ(ModelViewTest::zoom(view), 1.0f);
    }
}

TEST(ModelView, AWidgetNeverShownIsDestroyedWithItsPendingModel) {
    // Never shown: no context, no GPU objects; the destructor must still run
    // its clean-up steps without touching OpenGL.
    auto* parent = new QWidget;
    auto* view = new ModelView;
    view->setParent(parent);
    tn::mods::PreviewModel model;
    model.meshes.push_back(test::squareMesh(0.5f, 0.5f, 0.5f, 1.0f));
    view->setModel(std::move(model));
    EXPECT_EQ(view->triangleCount(), 2u);
    delete parent;
    ModelView alone;
}

// ---- pictures drawn on a real X server ----

// An Xvfb of our own on a free display number (it writes the number to the
// pipe given by -displayfd); killed with the object.
class XServer {
  public:
    XServer() {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 3);
            ::close(fds[0]);
            if (fds[1] != 3)
                ::close(fds[1]);
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        // A safety net against a server that never answers, not a timing check.
        while (pid_ > 0 && ::poll(&wait, 1, 30000) == 1) {
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number.push_back(c);
        }
        ::close(fds[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    ~XServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

struct Rgb {
    int r, g, b;
};
// The clear colour (0.05, 0.05, 0.12) in 8 bits.
constexpr Rgb kBackground = {13, 13, 31};
constexpr int kTolerance = 3;

bool near(QRgb pixel, Rgb want) {
    return std::abs(qRed(pixel) - want.r) <= kTolerance && std::abs(qGreen(pixel) - want.g) <= kTolerance &&
           std::abs(qBlue(pixel) - want.b) <= kTolerance;
}

std::string describe(QRgb pixel) {
    return std::to_string(qRed(pixel)) + "," + std::to_string(qGreen(pixel)) + "," +
           std::to_string(qBlue(pixel));
}

long countNear(const QImage& image, Rgb want) {
    long count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += near(image.pixel(x, y), want) ? 1 : 0;
    return count;
}

TEST(ModelViewOnScreen, GrabbedFramesShowWhatTheModelHolds) {
    if (::system("command -v Xvfb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
    XServer server;
    if (server.display().empty())
        GTEST_SKIP() << "Xvfb did not start, so no real window can be drawn";

    tn::test::IsolatedHome home;
    const fs::path grabs = home.home() / "grabs";
    fs::create_directories(grabs);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server.display()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    env.insert(QStringLiteral("TN_MODEL_VIEW_GRABS"), QString::fromStdString(grabs.string()));
    // The X11 and GLX libraries keep blocks until exit whose allocation
    // stacks cannot be unwound (no frame pointers), so no suppression can
    // name them: the child does not look for leaks. The ModelView's own
    // life cycle is checked for leaks by the offscreen tests above.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + QStringLiteral(":detect_leaks=0"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForFinished(120000)) << "the drawing child did not end";
    const std::string output = child.readAll().toStdString();
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == test::kNoOpenGlStatus)
        GTEST_SKIP() << "the X server offers no OpenGL: " << output;
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    ASSERT_EQ(child.exitCode(), 0) << output;

    // The pictures stay as build artefacts.
    const fs::path kept = fs::path(TN_BINARY_DIR) / "artefacts" / "model-view";
    fs::create_directories(kept);
    for (const auto& entry : fs::directory_iterator(grabs))
        fs::copy_file(entry.path(), kept / entry.path().filename(), fs::copy_options::overwrite_existing);

    auto load = [&](const std::string& name) {
        QImage image(QString::fromStdString((grabs / (name + ".png")).string()));
        EXPECT_EQ(image.width(), test::kGrabWidth) << name;
        EXPECT_EQ(image.height(), test::kGrabHeight) << name;
        return image;
    };
    const QPoint centre(test::kGrabWidth / 2, test::kGrabHeight / 2);
    const QPoint corners[] = {{0, 0},
                              {test::kGrabWidth - 1, 0},
                              {0, test::kGrabHeight - 1},
                              {test::kGrabWidth - 1, test::kGrabHeight - 1}};

    // Expected colours by hand: the shader gives picture x vertex colour x 2;
    // a blended texel of alpha 64/255 over the background: red 1.0 x 0.251 +
    // 0.05 x 0.749 = 0.2885 (74), green 0.05 x 0.749 (10), blue 0.12 x 0.749 (23).
    struct Case {
        const char* name;
        std::optional<Rgb> centre;
        bool cornersBackground;
        std::optional<Rgb> somewhere;  // also present elsewhere in the frame
    };
    const Case cases[] = {
        {"empty", kBackground, true, {}},  // only the clear colour
        {"nan", kBackground, true, {}},
        {"red", Rgb{255, 0, 0}, true, {}},
        {"red-zoomed", Rgb{255, 0, 0}, false, {}},
        {"cut", kBackground, true, Rgb{0, 255, 0}},
        {"blend", Rgb{74, 10, 23}, true, Rgb{0, 255, 0}},
        {"picture-file", Rgb{0, 0, 255}, true, {}},
        {"huge-picture", Rgb{0, 0, 255}, true, {}},
        {"bad-picture", Rgb{128, 128, 128}, true, {}},
    };
    ASSERT_EQ(std::size(cases), test::grabCaseNames().size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = load(c.name);
        if (image.isNull())
            continue;
        EXPECT_TRUE(near(image.pixel(centre), *c.centre)) << describe(image.pixel(centre));
        for (QPoint corner : corners) {
            const bool background = near(image.pixel(corner), kBackground);
            EXPECT_EQ(background, c.cornersBackground) << describe(image.pixel(corner));
        }
        if (c.somewhere) {
            EXPECT_GT(countNear(image, *c.somewhere), 100);
        }
        if (std::string(c.name) == "empty" || std::string(c.name) == "nan") {
            EXPECT_EQ(countNear(image, kBackground), static_cast<long>(image.width()) * image.height());
        }
    }
    // The zoomed square fills the whole frame; the plain one a part of it.
    EXPECT_EQ(countNear(load("red-zoomed"), Rgb{255, 0, 0}),
              static_cast<long>(test::kGrabWidth) * test::kGrabHeight);

    // The status line under the preview, for the unreadable model, then for
    // the red square.
    const fs::path shown = home.home() / ".local/share/tovrin/mods/shot/models/orl/l01a";
    const std::string status = tn::test::readText(grabs / "status.txt");
    const std::string bad = "Cannot read " + (shown / "8.gltf").string() + ": ";
    const std::string good = "2 triangles \xc2\xb7 " + (shown / "7.glb").string() + "\n";
    EXPECT_EQ(status.substr(0, bad.size()), bad) << status;
    ASSERT_GE(status.size(), good.size());
    EXPECT_EQ(status.substr(status.size() - good.size()), good) << status;

    // The window's screenshot holds the previewed red square, opaque: a
    // document without vertex colours previews with the neutral colour 0.5
    // (doubled by the shader) and alpha 1.
    const QImage shot(QString::fromStdString((grabs / "mods-page.png").string()));
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(countNear(shot, Rgb{255, 0, 0}), 2000);
}

}  // namespace
}  // namespace tovrin
