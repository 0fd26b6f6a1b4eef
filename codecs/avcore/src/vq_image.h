// The image converter: still pictures scaled and converted through FFmpeg's
// scaler, and the first picture of a media file loaded as planar YUV 4:2:0.
#pragma once

#include <memory>

#include "avcore/avcore.h"
#include "tessel_codec.h"

namespace avcore {

// The loaded picture's size for a wanted width and height.
void ChooseImageSize(int pictureWidth, int pictureHeight, int wantedWidth, int wantedHeight,
                     int* width, int* height);

class CVQImage final : public IVQImage {
public:
    CVQImage();
    ~CVQImage() override;

    INT32 LoadImageFile(const char* path, INT32 width, INT32 height, VQImageInfo* info) override;
    INT32 ConvertImage(const uint8_t* src, INT32 srcLineSize, INT32 srcWidth, INT32 srcHeight,
                       INT32 srcFormat, uint8_t** dst, INT32* dstLineSize, INT32 dstWidth,
                       INT32 dstHeight, INT32 dstFormat) override;
    INT32 FreeBuffer(uint8_t* buffer) override;
    INT32 Release() override;

private:
    std::unique_ptr<CTesselCodec> binding_;
    VQImageInfo image_{};

    void FreeImage();
    INT32 ScaleIntoImage(const AVFrame* picture, AVPixelFormat format, int width, int height,
                         VQImageInfo* info);
};

}  // namespace avcore
