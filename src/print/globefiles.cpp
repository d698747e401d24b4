// Files of the folded globe: preview PNG, turntable GIF (giflib) and glTF binary model (tinygltf).
#include "globefiles.h"

#include <gif_lib.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "atomicfile.h"
#include "printout.h"
#include "rasterfiles.h"
#include "surface.h"
#include "velmora.h"
#include "units.h"

namespace {

// ---- GIF ----

int appendGif(GifFileType* gif, const GifByteType* data, int length)
{
    auto* bytes = static_cast<std::vector<unsigned char>*>(gif->UserData);
    bytes->insert(bytes->end(), data, data + length);
    return length;
}

// One frame: a 256-colour palette of its own (median cut), the delay, the pixels.
bool putFrame(GifFileType* gif, SDL_Surface* frame, Uint32 background, int delay_cs)
{
    const int w = frame->w, h = frame->h;
    const size_t n = size_t(w) * size_t(h);
    std::vector<GifByteType> red(n), green(n), blue(n), index(n);
    for (int y = 0; y < h; ++y) {
        const Uint32* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(frame->pixels) + y * frame->pitch);
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            red[i] = (row[x] >> 16) & 0xFF;
            green[i] = (row[x] >> 8) & 0xFF;
            blue[i] = row[x] & 0xFF;
        }
    }
    int colours = 256;
    GifColorType palette[256] = {};
    if (GifQuantizeBuffer(w, h, &colours, red.data(), green.data(), blue.data(), index.data(), palette) != GIF_OK)
        return false;
    // The background, the colour of most pixels, exactly in every frame: no flicker from frame to frame.
    for (size_t i = 0; i < n; ++i)
        if ((Uint32(red[i]) << 16 | Uint32(green[i]) << 8 | blue[i]) == (background & 0x00FFFFFF)) {
            palette[index[i]] = GifColorType{red[i], green[i], blue[i]};
            break;
        }
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map(GifMakeMapObject(256, palette), GifFreeMapObject);
    if (!map) return false;

    GraphicsControlBlock gcb;
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = delay_cs;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    const size_t ext_len = EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(ext_len), ext) != GIF_OK) return false;
    if (EGifPutImageDesc(gif, 0, 0, w, h, false, map.get()) != GIF_OK) return false;
    for (int y = 0; y < h; ++y)
        if (EGifPutLine(gif, index.data() + size_t(y) * size_t(w), w) != GIF_OK) return false;
    return true;
}

// The NETSCAPE2.0 block: loop for ever.
bool putLoop(GifFileType* gif)
{
    static const GifByteType app[] = "NETSCAPE2.0";
    static const GifByteType loop[] = {1, 0, 0};
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(gif, 11, app) == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
           EGifPutExtensionTrailer(gif) == GIF_OK;
}

// ---- glTF ----

// A 2 x 2 atlas of the four rasters, each copied at the top-left of its cell; cell size = the largest raster.
SurfacePtr makeAtlas(const PreviewFace faces[4], int* cell_w, int* cell_h)
{
    *cell_w = *cell_h = 0;
    for (unsigned int f = 0; f < 4; ++f) {
        *cell_w = std::max(*cell_w, faces[f].raster->w);
        *cell_h = std::max(*cell_h, faces[f].raster->h);
    }
    SurfacePtr atlas = makeEngineSurface(2 * *cell_w, 2 * *cell_h);
    if (!atlas) return nullptr;
    SDL_FillRect(atlas.get(), nullptr, ENGINE_WHITE);
    for (unsigned int f = 0; f < 4; ++f) {
        const SDL_Surface* src = faces[f].raster;
        const int x0 = int(f % 2) * *cell_w, y0 = int(f / 2) * *cell_h;
        for (int y = 0; y < src->h; ++y)
            std::memcpy(static_cast<Uint8*>(atlas->pixels) + (y0 + y) * atlas->pitch + x0 * 4,
                        static_cast<const Uint8*>(src->pixels) + y * src->pitch, size_t(src->w) * 4);
    }
    return atlas;
}

// The atlas must stay within the largest image the engine handles.
bool usableFaces(const PreviewFace faces[4])
{
    if (!previewFacesUsable(faces)) return false;
    for (unsigned int f = 0; f < 4; ++f)
        if (faces[f].raster->w > MAX_IMAGE_SIDE / 2 || faces[f].raster->h > MAX_IMAGE_SIDE / 2) return false;
    return true;
}

template <typename T>
void appendRaw(std::vector<unsigned char>& bytes, const std::vector<T>& values)
{
    const auto* p = reinterpret_cast<const unsigned char*>(values.data());
    bytes.insert(bytes.end(), p, p + values.size() * sizeof(T));
}

int addView(tinygltf::Model& model, size_t offset, size_t length, int target)
{
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = offset;
    view.byteLength = length;
    view.target = target;
    model.bufferViews.push_back(view);
    return int(model.bufferViews.size() - 1);
}

int addAccessor(tinygltf::Model& model, int view, int type, size_t count)
{
    tinygltf::Accessor a;
    a.bufferView = view;
    a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    a.type = type;
    a.count = count;
    model.accessors.push_back(a);
    return int(model.accessors.size() - 1);
}

}  // namespace

void previewFacesOf(const FaceImage faces[4], PreviewFace out[4])
{
    for (unsigned int f = 0; f < 4; ++f) {
        out[f].raster = faces[f].raster;
        out[f].origin_x = faces[f].origin_x;
        out[f].origin_y = faces[f].origin_y;
        out[f].edge = faces[f].edge;
    }
}

bool writePreviewPng(const PreviewFace faces[4], const PreviewView& view, int w, int h, const std::string& path,
                     std::string& error)
{
    SurfacePtr image(makePreview(faces, view, w, h));
    if (!image) {
        error = saveFailure(path, "cannot draw the preview");
        return false;
    }
    return writePng(image.get(), path, error);
}

bool writeTurntableGif(const PreviewFace faces[4], const PreviewView& view, int frames, int delay_cs, int w, int h,
                       const std::string& path, std::string& error)
{
    if (frames < 1 || frames > TURNTABLE_MAX_FRAMES || delay_cs < 1 || delay_cs > 65535 || w < 1 || h < 1 ||
        w > TURNTABLE_MAX_SIDE || h > TURNTABLE_MAX_SIDE) {
        error = saveFailure(path, "frames, delay or size out of range");
        return false;
    }
    std::vector<unsigned char> bytes;
    int code = 0;
    GifFileType* gif = EGifOpen(&bytes, appendGif, &code);
    if (gif == nullptr) {
        error = saveFailure(path, GifErrorString(code));
        return false;
    }
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, w, h, 8, 0, nullptr) == GIF_OK && putLoop(gif);
    const char* reason = nullptr;
    for (int i = 0; ok && i < frames; ++i) {
        PreviewView turned = view;
        turned.yaw_deg = view.yaw_deg - 360.0 * i / frames;
        SurfacePtr frame(makePreview(faces, turned, w, h));
        if (!frame) {
            reason = "cannot draw the preview";
            ok = false;
        } else {
            ok = putFrame(gif, frame.get(), view.background, delay_cs);
        }
    }
    if (!ok) code = gif->Error;
    const int written = EGifCloseFile(gif, &code);   // frees gif whatever the result
    if (!ok || written != GIF_OK) {
        const char* why = reason != nullptr ? reason : GifErrorString(code);
        error = saveFailure(path, why != nullptr ? why : "GIF error");
        return false;
    }
    return writeFileBytes(path, bytes, error);
}

bool writeGlobeGlb(const PreviewFace faces[4], const std::string& path, std::string& error)
{
    if (!usableFaces(faces)) {
        error = saveFailure(path, "no usable face images");
        return false;
    }
    int cell_w = 0, cell_h = 0;
    SurfacePtr atlas = makeAtlas(faces, &cell_w, &cell_h);
    std::vector<unsigned char> png;
    std::string reason;
    if (!atlas) {
        error = saveFailure(path, "out of memory");
        return false;
    }
    if (!encodePng(atlas.get(), png, reason)) {
        error = saveFailure(path, reason);
        return false;
    }

    // glTF is right-handed with +Y up; the chain's (x, y, z) as (x, z, y) is both that and the mirror image
    // that the folded paper is, so corners 0, 1, 2 run counter-clockwise seen from outside: front faces.
    SolidPoint corner[4][3];
    solidCorners(corner);
    const SolidPoint c = solidCentroid();
    const double ref[3][2] = {{0, 0}, {1, 0}, {0.5, FACE_HEIGHT_PER_EDGE}};
    std::vector<float> position, normal, uv;
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (unsigned int f = 0; f < 4; ++f) {
        double n[3] = {0, 0, 0};
        for (const SolidPoint& p : corner[f]) {
            n[0] += p.x - c.x;
            n[1] += p.z - c.z;
            n[2] += p.y - c.y;
        }
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (unsigned int i = 0; i < 3; ++i) {
            const SolidPoint& p = corner[f][i];
            const float xyz[3] = {float(p.x - c.x), float(p.z - c.z), float(p.y - c.y)};
            for (int k = 0; k < 3; ++k) {
                position.push_back(xyz[k]);
                normal.push_back(float(n[k] / len));
                lo[k] = std::min(lo[k], xyz[k]);
                hi[k] = std::max(hi[k], xyz[k]);
            }
            // Texture coordinates: (0, 0) is the atlas's top-left corner, v runs down as raster rows do.
            const double tx = int(f % 2) * cell_w + faces[f].origin_x + faces[f].edge * ref[i][0];
            const double ty = int(f / 2) * cell_h + faces[f].origin_y - faces[f].edge * ref[i][1];
            uv.push_back(float(tx / atlas->w));
            uv.push_back(float(ty / atlas->h));
        }
    }

    tinygltf::Model model;
    tinygltf::Buffer buffer;
    appendRaw(buffer.data, position);
    appendRaw(buffer.data, normal);
    appendRaw(buffer.data, uv);
    const size_t image_offset = buffer.data.size();   // a multiple of 4, as the float views need
    buffer.data.insert(buffer.data.end(), png.begin(), png.end());
    model.buffers.push_back(buffer);
    const size_t vec3_bytes = position.size() * sizeof(float);
    const int pos_view = addView(model, 0, vec3_bytes, TINYGLTF_TARGET_ARRAY_BUFFER);
    const int nrm_view = addView(model, vec3_bytes, vec3_bytes, TINYGLTF_TARGET_ARRAY_BUFFER);
    const int uv_view = addView(model, 2 * vec3_bytes, uv.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER);
    const int img_view = addView(model, image_offset, png.size(), 0);   // no vertex target: an image

    const size_t vertices = position.size() / 3;
    const int pos_acc = addAccessor(model, pos_view, TINYGLTF_TYPE_VEC3, vertices);
    model.accessors[pos_acc].minValues.assign(lo, lo + 3);
    model.accessors[pos_acc].maxValues.assign(hi, hi + 3);
    const int nrm_acc = addAccessor(model, nrm_view, TINYGLTF_TYPE_VEC3, vertices);
    const int uv_acc = addAccessor(model, uv_view, TINYGLTF_TYPE_VEC2, vertices);

    tinygltf::Image image;
    image.name = "faces";
    image.mimeType = "image/png";
    image.bufferView = img_view;
    model.images.push_back(image);
    tinygltf::Sampler sampler;
    sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
    sampler.wrapS = sampler.wrapT = TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
    model.samplers.push_back(sampler);
    tinygltf::Texture texture;
    texture.source = 0;
    texture.sampler = 0;
    model.textures.push_back(texture);
    tinygltf::Material material;
    material.name = "globe";
    material.pbrMetallicRoughness.baseColorTexture.index = 0;
    material.pbrMetallicRoughness.metallicFactor = 0.0;
    material.pbrMetallicRoughness.roughnessFactor = 0.9;
    model.materials.push_back(material);

    tinygltf::Primitive primitive;
    primitive.attributes["POSITION"] = pos_acc;
    primitive.attributes["NORMAL"] = nrm_acc;
    primitive.attributes["TEXCOORD_0"] = uv_acc;
    primitive.material = 0;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    tinygltf::Mesh mesh;
    mesh.name = "tetrahedron";
    mesh.primitives.push_back(primitive);
    model.meshes.push_back(mesh);
    tinygltf::Node node;
    node.mesh = 0;
    node.name = "globe";
    model.nodes.push_back(node);
    tinygltf::Scene scene;
    scene.nodes.push_back(0);
    model.scenes.push_back(scene);
    model.defaultScene = 0;
    model.asset.version = "2.0";
    model.asset.generator = "Velmora";

    std::ostringstream stream;
    tinygltf::TinyGLTF writer;
    if (!writer.WriteGltfSceneToStream(&model, stream, false, true)) {
        error = saveFailure(path, "the glTF writer failed");
        return false;
    }
    const std::string out = stream.str();
    return writeFileBytes(path, std::vector<unsigned char>(out.begin(), out.end()), error);
}
