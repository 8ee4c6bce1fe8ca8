/*
 * Decodes a PNG file into packed 8-bit RGBA pixels with libpng's simplified API, whose calls must
 * come in order: begin_read fills the width and height, the format is then set to RGBA, and
 * finish_read converts into a buffer of PNG_IMAGE_SIZE bytes.
 */
#include "png_icon.hpp"

#include <cstring>
#include <memory>

#include <png.h>

namespace webshell::gen {

Icon read_png_rgba(const std::filesystem::path& file) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // Frees libpng's read state on every way out.
  struct Release {
    png_image* img;
    ~Release() { png_image_free(img); }
  } release{&image};

  if (!png_image_begin_read_from_file(&image, file.string().c_str()))
    throw InputError(file.string() + ": not a readable PNG: " + image.message);
  image.format = PNG_FORMAT_RGBA;
  Icon icon;
  icon.width = image.width;
  icon.height = image.height;
  icon.rgba.resize(PNG_IMAGE_SIZE(image));
  // Stride 0 means packed rows of width times 4 bytes each.
  if (!png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr))
    throw InputError(file.string() + ": not a readable PNG: " + image.message);
  return icon;
}

}  // namespace webshell::gen
