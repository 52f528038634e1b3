// quandordec: decodes Quandor songs (audio/x-quandor-song) through libquandor.
#pragma once

#include <gst/audio/gstnonstreamaudiodecoder.h>
#include <gst/gst.h>

G_BEGIN_DECLS

// Spelt out rather than G_DECLARE_FINAL_TYPE: the base class declares no autoptr cleanup.
typedef struct _GstQuandorDec GstQuandorDec;
typedef struct _GstQuandorDecClass {
  GstNonstreamAudioDecoderClass parent_class;
} GstQuandorDecClass;

GType gst_quandor_dec_get_type(void);
#define GST_TYPE_QUANDOR_DEC (gst_quandor_dec_get_type())
#define GST_QUANDOR_DEC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), GST_TYPE_QUANDOR_DEC, GstQuandorDec))

GST_ELEMENT_REGISTER_DECLARE(quandordec);

G_END_DECLS
