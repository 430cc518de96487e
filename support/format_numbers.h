#pragma once

namespace kravel::fixtures {

// Numbers that textures store, by what they mean to the converter.

// Texture formats (first header value) used with image format -1.
constexpr int kRgba8888 = 0;
constexpr int kOpaque4 = 4;
constexpr int kOpaque6 = 6;
constexpr int kOpaque7 = 7;
constexpr int kRg88 = 8;
constexpr int kR8 = 9;

// Image formats a container stores.
constexpr int kImageJpeg = 2;
constexpr int kImagePng = 13;
constexpr int kImageVideo = 35;

// The header flag that makes a texture a video.
constexpr int kVideoFlag = 0x20;

}  // namespace kravel::fixtures
