/*
 * Implements the preview widget declared in model_view.h. setModel keeps the flattened meshes,
 * computes a bounding box from their finite vertex positions and flags an upload. The next paintGL
 * turns each pending mesh into a GpuBatch (a vertex buffer plus an optional texture) and drops the
 * CPU copy. Every paint builds a perspective camera from the box's half-diagonal, the zoom and the
 * yaw and pitch that the mouse handlers change, then draws each batch with the one shader program,
 * using a 1×1 white texture when a mesh has no picture. initializeGL must run before any upload,
 * because it links the program, reads the texture size limit and creates the white texture.
 */
#include "app/model_view.h"

#include <QImage>
#include <QMatrix4x4>
#include <QMouseEvent>
#include <QOpenGLBuffer>
#include <QOpenGLTexture>
#include <QString>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "app/paths.h"

namespace tovrin {

// Passes uv and colour through and transforms the position by mvp. The attribute names must match
// the bindAttributeLocation calls in initializeGL.
const char* const MODEL_VERTEX_SHADER =
    "attribute vec3 pos; attribute vec2 uv; attribute vec4 col; uniform mat4 mvp; varying vec2 v_uv; varying "
    "vec4 v_col;\n"
    "void main() { v_uv = uv; v_col = col; gl_Position = mvp * vec4(pos, 1.0); }\n";

// Vertex colours use 0.5 as neutral, hence the doubling.
const char* const MODEL_FRAGMENT_SHADER =
    "#ifdef GL_ES\n"
    "precision mediump float;\n"
    "#endif\n"
    "uniform sampler2D tex; uniform float cut; varying vec2 v_uv; varying vec4 v_col;\n"
    "void main() { vec4 t = texture2D(tex, v_uv); if (t.a < cut) discard;\n"
    "  gl_FragColor = vec4(min(t.rgb * v_col.rgb * 2.0, 1.0), t.a * v_col.a); }\n";

namespace {

// The bounds search starts at these values, so the first finite vertex within ±1e30 replaces both
// min and max.
constexpr float kFarAway = 1e30f;
constexpr float kMinRadius = 1e-6f;
constexpr float kFieldOfView = 40.0f;  // vertical, degrees
// At zoom 1 the camera sits 3.2 radii from the centre. For example, radius 2 gives distance 6.4, a
// near plane of 0.064 and a far plane of 2·4 + 6.4 = 14.4.
constexpr float kDistancePerRadius = 3.2f;
constexpr float kNearDivisor = 100.0f;
constexpr float kFarRadii = 4.0f;
constexpr float kDegreesPerPixel = 0.5f;
// The exponent is angleDelta in eighths of a degree, so a common 120-eighth notch gives 0.999^120
// ≈ 0.887 and moves the camera about 11% closer. A negative delta raises zoom instead.
constexpr double kZoomPerEighth = 0.999;  // per eighth of a degree of wheel turn
// Used only for batches with alphaCut set. Otherwise cut is 0, and since t.a < 0 is never true, no
// fragment is discarded.
constexpr float kCutAlpha = 0.5f;
constexpr GLfloat kBackground[4] = {0.05f, 0.05f, 0.12f, 1.0f};

// These locations are bound before linking and are reused by setAttributeBuffer in paintGL.
enum Attribute : GLuint { kPos = 0, kUv = 1, kCol = 2 };

// Half the length of `d`, scaled by its largest component first so that
// neither huge nor tiny extents overflow or vanish when squared.
float halfLength(const std::array<float, 3>& d) {
    const float largest = std::max({std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])});
    // The negated test also catches NaN, not only zero.
    if (!(largest > 0.0f))
        return 0.0f;
    // An infinite extent is passed through, and paintGL then refuses to draw.
    if (std::isinf(largest))
        return largest;
    const float x = d[0] / largest, y = d[1] / largest, z = d[2] / largest;
    // Example: {3, 4, 0} gives largest 4 and x, y, z = 0.75, 1, 0, so the result is 0.5·4·√1.5625
    // = 2.5.
    return 0.5f * largest * std::sqrt(x * x + y * y + z * z);
}

}  // namespace

ModelView::ModelView() = default;

ModelView::~ModelView() {
    // A widget that was never shown has no context: makeCurrent does nothing
    // then, and there are no GPU objects to free either.
    makeCurrent();
    freeBatches();
    delete whiteTexture;
    whiteTexture = nullptr;
    program.removeAllShaders();
    doneCurrent();
}

void ModelView::resetCamera() {
    zoom = kRestZoom;
    yaw = kRestYaw;
    pitch = kRestPitch;
}

// The box is computed here, so paintGL needs no pass over the vertices. The meshes themselves wait
// in pendingMeshes until the next paint.
void ModelView::setModel(tn::mods::PreviewModel model) {
    pendingMeshes = std::move(model.meshes);
    pendingNodeNames = std::move(model.nodeNames);

    // Only finite coordinates count: one NaN or infinity would otherwise
    // make the centre and the radius NaN and the whole model vanish. A model
    // without any finite vertex keeps min above max and draws nothing.
    boundsMin = {kFarAway, kFarAway, kFarAway};
    boundsMax = {-kFarAway, -kFarAway, -kFarAway};
    std::uint64_t count = 0;
    for (const tn::mods::PreviewMesh& mesh : pendingMeshes) {
        const std::vector<float>& v = mesh.vertices;
        // Steps one vertex (9 floats) at a time and reads only its first three floats. It stops
        // once fewer than three floats remain, so a trailing partial vertex with at least three
        // floats still widens the box.
        for (std::size_t i = 0; i < v.size() && v.size() - i >= 3; i += kVertexFloats) {
            if (!std::isfinite(v[i]) || !std::isfinite(v[i + 1]) || !std::isfinite(v[i + 2]))
                continue;
            for (std::size_t axis = 0; axis < 3; ++axis) {
                boundsMin[axis] = std::min(boundsMin[axis], v[i + axis]);
                boundsMax[axis] = std::max(boundsMax[axis], v[i + axis]);
            }
        }
        // One triangle is 3·9 = 27 floats, so 270 floats count as 10 triangles. Leftovers are
        // dropped, and vertices with non-finite positions are still counted.
        count += v.size() / (3 * kVertexFloats);
    }
    triangles = count;

    // Uploading is deferred because GL calls need the widget's context current, which paintGL
    // guarantees.
    uploadPending = true;
    resetCamera();
    update();
}

void ModelView::mousePressEvent(QMouseEvent* event) {
    lastMouse = event->position();
}

void ModelView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF delta = event->position() - lastMouse;
    lastMouse = event->position();
    yaw += static_cast<float>(delta.x()) * kDegreesPerPixel;
    // Pitch is held within ±89° so the view never reaches straight up or down. Yaw is left
    // unbounded.
    pitch = std::clamp(pitch + static_cast<float>(delta.y()) * kDegreesPerPixel, -kMaxPitch, kMaxPitch);
    update();
}

void ModelView::wheelEvent(QWheelEvent* event) {
    const double factor = std::pow(kZoomPerEighth, static_cast<double>(event->angleDelta().y()));
    // The zoom range keeps the camera between 0.16 and 64 radii from the centre.
    zoom = std::clamp(static_cast<float>(zoom * factor), kMinZoom, kMaxZoom);
    update();
}

void ModelView::mouseDoubleClickEvent(QMouseEvent* /*event*/) {
    resetCamera();
    update();
}

void ModelView::initializeGL() {
    initializeOpenGLFunctions();
    program.addShaderFromSourceCode(QOpenGLShader::Vertex, MODEL_VERTEX_SHADER);
    program.addShaderFromSourceCode(QOpenGLShader::Fragment, MODEL_FRAGMENT_SHADER);
    program.bindAttributeLocation("pos", kPos);
    program.bindAttributeLocation("uv", kUv);
    program.bindAttributeLocation("col", kCol);
    program.link();

    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);

    QImage white(1, 1, QImage::Format_RGBA8888);
    white.fill(Qt::white);
    delete whiteTexture;
    whiteTexture = new QOpenGLTexture(white);
}

// Must run with the context current. Both callers, the destructor and upload (reached from
// paintGL), ensure that.
void ModelView::freeBatches() {
    for (GpuBatch& batch : batches) {
        delete batch.texture;
        delete batch.buffer;
    }
    batches.clear();
}

void ModelView::upload() {
    // Cleared first so the next paint does not repeat the upload.
    uploadPending = false;
    freeBatches();
    for (const tn::mods::PreviewMesh& mesh : pendingMeshes) {
        // QOpenGLBuffer::allocate takes an int byte count: a mesh whose
        // floats do not fit one is left out rather than cut short.
        const std::size_t floats = mesh.vertices.size();
        // Skips meshes with fewer than three vertices (no triangle) and meshes whose byte count
        // would not fit allocate's int.
        if (floats / kVertexFloats < 3 ||
            floats > static_cast<std::size_t>(std::numeric_limits<int>::max()) / sizeof(float))
            continue;
        GpuBatch batch;
        batch.buffer = new QOpenGLBuffer(QOpenGLBuffer::VertexBuffer);
        batch.buffer->create();
        batch.buffer->bind();
        batch.buffer->allocate(mesh.vertices.data(), static_cast<int>(floats * sizeof(float)));
        // Truncates, so trailing floats that do not form a whole vertex are uploaded but never
        // drawn.
        batch.vertexCount = static_cast<std::int32_t>(floats / kVertexFloats);
        batch.alphaCut = mesh.alphaCut;

        QImage picture;
        if (!mesh.imagePath.empty()) {
            // A path wins over embedded bytes. A picture that fails to load stays null, and the
            // mesh then falls back to the white texture.
            picture = QImage(toQString(mesh.imagePath.string()));
        } else if (!mesh.imageData.empty() &&
                   mesh.imageData.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
            picture = QImage::fromData(mesh.imageData.data(), static_cast<int>(mesh.imageData.size()));
        }
        // A picture larger than the driver's textures would give no texture
        // object at all; it is drawn scaled down instead.
        if (!picture.isNull() && maxTextureSize > 0 &&
            (picture.width() > maxTextureSize || picture.height() > maxTextureSize))
            picture = picture.scaled(picture.size()
                                         .scaled(maxTextureSize, maxTextureSize, Qt::KeepAspectRatio)
                                         .expandedTo(QSize(1, 1)));
        if (!picture.isNull()) {
            batch.texture = new QOpenGLTexture(picture.convertToFormat(QImage::Format_RGBA8888),
                                               QOpenGLTexture::DontGenerateMipMaps);
            // Nearest filtering without mipmaps, with repeat wrapping for UVs outside 0..1. If
            // creation failed, the batch keeps a null texture and draws white.
            if (batch.texture->isCreated()) {
                batch.texture->setMinificationFilter(QOpenGLTexture::Nearest);
                batch.texture->setMagnificationFilter(QOpenGLTexture::Nearest);
                batch.texture->setWrapMode(QOpenGLTexture::Repeat);
            } else {
                delete batch.texture;
                batch.texture = nullptr;
            }
        }
        batches.push_back(batch);
    }
    // Releases the CPU copies once every mesh is on the GPU. The node names are not used by this
    // widget.
    pendingMeshes = {};
    pendingNodeNames = {};
}

void ModelView::paintGL() {
    if (uploadPending)
        upload();

    glClearColor(kBackground[0], kBackground[1], kBackground[2], kBackground[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // No finite vertex at all: min stayed above max.
    if (batches.empty() || boundsMin[0] > boundsMax[0])
        return;

    const std::array<float, 3> extent = {boundsMax[0] - boundsMin[0], boundsMax[1] - boundsMin[1],
                                         boundsMax[2] - boundsMin[2]};
    // Finite coordinates far enough apart still overflow the extent: such a
    // radius is not a number and nothing is drawn.
    float radius = halfLength(extent);
    if (std::isnan(radius) || std::isinf(radius))
        return;
    // A single-point model has radius 0, and this floor still gives it a positive distance and
    // near plane.
    radius = std::max(radius, kMinRadius);
    const float distance = kDistancePerRadius * radius * zoom;
    const float farPlane = radius * kFarRadii + distance;
    // Zoom up to 20 times a huge radius can still overflow these products.
    if (!std::isfinite(distance) || !std::isfinite(farPlane))
        return;

    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    const float aspect = static_cast<float>(width()) / static_cast<float>(height() > 0 ? height() : 1);
    QMatrix4x4 mvp;
    // Applied to a vertex from the bottom up: move the box centre to the origin, turn by yaw about
    // y, then by pitch about x, push back by distance, and project. The near plane sits at
    // distance / 100.
    mvp.perspective(kFieldOfView, aspect, distance / kNearDivisor, farPlane);
    mvp.translate(0.0f, 0.0f, -distance);
    mvp.rotate(pitch, 1.0f, 0.0f, 0.0f);
    mvp.rotate(yaw, 0.0f, 1.0f, 0.0f);
    mvp.translate(-(boundsMin[0] + boundsMax[0]) / 2.0f, -(boundsMin[1] + boundsMax[1]) / 2.0f,
                  -(boundsMin[2] + boundsMax[2]) / 2.0f);

    program.bind();
    program.setUniformValue("mvp", mvp);
    program.setUniformValue("tex", 0);
    for (const GpuBatch& batch : batches) {
        batch.buffer->bind();
        // Attributes are set per batch because setAttributeBuffer reads from whichever buffer was
        // bound just before.
        for (GLuint attribute : {kPos, kUv, kCol})
            program.enableAttributeArray(static_cast<int>(attribute));
        program.setAttributeBuffer(kPos, GL_FLOAT, 0, 3, kVertexStride);
        program.setAttributeBuffer(kUv, GL_FLOAT, kUvOffset, 2, kVertexStride);
        program.setAttributeBuffer(kCol, GL_FLOAT, kColourOffset, 4, kVertexStride);
        program.setUniformValue("cut", batch.alphaCut ? kCutAlpha : 0.0f);
        QOpenGLTexture* texture = batch.texture != nullptr ? batch.texture : whiteTexture;
        // Unit 0 matches the "tex" uniform set above.
        texture->bind(0);
        glDrawArrays(GL_TRIANGLES, 0, batch.vertexCount);
    }
    program.release();
}

}  // namespace tovrin
