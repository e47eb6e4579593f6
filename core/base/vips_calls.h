// Maps the libvips functions the engine calls onto the table loaded at run
// time (see vips_image.h), so picture code keeps the library's own names.
// Included last, and only by the .cpp files that work on pictures: every
// name here must be in ORVELLE_VIPS_FUNCTIONS, and after `vips::start()`
// succeeded each one is a loaded function.
#pragma once
#include "core/base/vips_image.h"

#define vips_error_clear                 (::orvelle::vips::api().error_clear)
#define vips_area_unref                  (::orvelle::vips::api().area_unref)
#define vips_array_double_newv           (::orvelle::vips::api().array_double_newv)
// Pictures from outside pass the pixel limit as soon as their header is read
// (libvips decodes on the first pixels asked for, never while opening).
#define vips_image_new_from_buffer(...) \
    (::orvelle::vips::withinPixelLimit(::orvelle::vips::api().image_new_from_buffer(__VA_ARGS__)))
#define vips_image_new_from_memory       (::orvelle::vips::api().image_new_from_memory)
#define vips_image_new_matrix_from_array (::orvelle::vips::api().image_new_matrix_from_array)
#define vips_image_copy_memory           (::orvelle::vips::api().image_copy_memory)
#define vips_image_write_to_memory       (::orvelle::vips::api().image_write_to_memory)
#define vips_image_get_width             (::orvelle::vips::api().image_get_width)
#define vips_image_get_height            (::orvelle::vips::api().image_get_height)
#define vips_image_get_bands             (::orvelle::vips::api().image_get_bands)
#define vips_image_get_format            (::orvelle::vips::api().image_get_format)
#define vips_image_get_interpretation    (::orvelle::vips::api().image_get_interpretation)
#define vips_image_hasalpha              (::orvelle::vips::api().image_hasalpha)
#define vips_region_new                  (::orvelle::vips::api().region_new)
#define vips_region_prepare              (::orvelle::vips::api().region_prepare)
#define vips_bandjoin2                   (::orvelle::vips::api().bandjoin2)
#define vips_cast                        (::orvelle::vips::api().cast)
#define vips_colourspace                 (::orvelle::vips::api().colourspace)
#define vips_copy                        (::orvelle::vips::api().copy)
#define vips_embed                       (::orvelle::vips::api().embed)
#define vips_extract_area                (::orvelle::vips::api().extract_area)
#define vips_extract_band                (::orvelle::vips::api().extract_band)
#define vips_flatten                     (::orvelle::vips::api().flatten)
#define vips_gravity                     (::orvelle::vips::api().gravity)
#define vips_min                         (::orvelle::vips::api().min)
#define vips_premultiply                 (::orvelle::vips::api().premultiply)
#define vips_unpremultiply               (::orvelle::vips::api().unpremultiply)
#define vips_recomb                      (::orvelle::vips::api().recomb)
#define vips_resize                      (::orvelle::vips::api().resize)
#define vips_jpegsave_buffer             (::orvelle::vips::api().jpegsave_buffer)
#define vips_pngsave_buffer              (::orvelle::vips::api().pngsave_buffer)
#define vips_webpsave_buffer             (::orvelle::vips::api().webpsave_buffer)
#define vips_svgload_buffer(buffer, length, out, ...) \
    (::orvelle::vips::withinPixelLimit(::orvelle::vips::api().svgload_buffer(buffer, length, out, __VA_ARGS__), out))
