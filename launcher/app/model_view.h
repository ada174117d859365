#pragma once
// The 3-D preview of the model viewer tab: one model at a time, as
// tn::mods::loadPreview flattens it (triangle lists in scene space), drawn
// unlit with its base-colour picture times its vertex colours, cut-out and
// alpha blending. The camera orbits the model's bounding box: drag turns it,
// the wheel zooms, a double click resets it.
//
// Only the OpenGL ES 2.0 subset of QOpenGLFunctions is used: one program of
// attributes and varyings, vertex buffers, 2-D textures, glDrawArrays.
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <QPointF>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mods/preview.h"

class QOpenGLBuffer;
class QOpenGLTexture;

namespace tovrin {

// One uploaded mesh.
struct GpuBatch {
    QOpenGLBuffer* buffer = nullptr;    // owned; the mesh's vertex floats as they are
    QOpenGLTexture* texture = nullptr;  // owned; null when the mesh has no usable picture
    std::int32_t vertexCount = 0;       // float count / 9
    bool alphaCut = false;
};

// Vertex layout in a batch's buffer: 9 floats (36 bytes) per vertex.
constexpr int kVertexFloats = 9;
constexpr int kVertexStride = kVertexFloats * static_cast<int>(sizeof(float));
constexpr int kUvOffset = 3 * static_cast<int>(sizeof(float));
constexpr int kColourOffset = 5 * static_cast<int>(sizeof(float));

// The camera's resting place and its bounds.
constexpr float kRestYaw = 30.0f;
constexpr float kRestPitch = 15.0f;
constexpr float kRestZoom = 1.0f;
constexpr float kMaxPitch = 89.0f;
constexpr float kMinZoom = 0.05f;
constexpr float kMaxZoom = 20.0f;

// The shader sources.
extern const char* const MODEL_VERTEX_SHADER;
extern const char* const MODEL_FRAGMENT_SHADER;

class ModelView : public QOpenGLWidget, protected QOpenGLFunctions {
  public:
    ModelView();
    ~ModelView() override;
    ModelView(const ModelView&) = delete;
    ModelView& operator=(const ModelView&) = delete;

    // Hands in a new model (an empty one clears the view): it is uploaded at
    // the next paint; the camera goes back to its resting place.
    void setModel(tn::mods::PreviewModel model);
    // Triangles of the last model handed in.
    std::uint64_t triangleCount() const { return triangles; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void initializeGL() override;
    void paintGL() override;

  private:
    friend struct ModelViewTest;  // the tests' view of the camera

    void upload();
    void freeBatches();
    void resetCamera();

    std::vector<tn::mods::PreviewMesh> pendingMeshes;
    std::vector<std::string> pendingNodeNames;
    std::vector<GpuBatch> batches;
    QOpenGLShaderProgram program;
    QOpenGLTexture* whiteTexture = nullptr;
    std::array<float, 3> boundsMin{0.0f, 0.0f, 0.0f};
    std::array<float, 3> boundsMax{0.0f, 0.0f, 0.0f};
    float yaw = kRestYaw;
    float pitch = kRestPitch;
    float zoom = kRestZoom;
    QPointF lastMouse{0.0, 0.0};
    bool uploadPending = false;
    GLint maxTextureSize = 0;  // the driver's limit, read by initializeGL
    std::uint64_t triangles = 0;
};

}  // namespace tovrin
