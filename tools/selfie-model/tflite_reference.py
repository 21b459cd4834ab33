#!/usr/bin/python3
"""Runs the TFLite selfie-segmentation graph itself, operator by operator in numpy, in the
TFLite layouts and with TFLite's own rules (SAME padding, half-pixel bilinear resize, MediaPipe's
transposed convolution with bias). It is the reference the converted ONNX model is checked
against.

    tflite_reference.py MODEL.tflite INPUT.f32 OUTPUT.f32

INPUT.f32 holds the model's input as raw little-endian float32 in NHWC order (1 x H x W x 3,
RGB in [0, 1]); OUTPUT.f32 receives the mask as raw float32 (1 x H x W x 1).
"""
import math
import sys

import numpy as np

import tflite_graph


def pad_same(x, kh, kw, sh, sw, dh=1, dw=1):
    _, h, w, _ = x.shape

    def pads(size, k, s, d):
        eff = (k - 1) * d + 1
        out = math.ceil(size / s)
        total = max((out - 1) * s + eff - size, 0)
        return total // 2, total - total // 2

    t, b = pads(h, kh, sh, dh)
    l, r = pads(w, kw, sw, dw)
    return np.pad(x, ((0, 0), (t, b), (l, r), (0, 0)))


def windows(x, kh, kw, sh, sw, dh, dw):
    """All kernel windows: N x OH x OW x KH x KW x C."""
    n, h, w, c = x.shape
    oh = (h - ((kh - 1) * dh + 1)) // sh + 1
    ow = (w - ((kw - 1) * dw + 1)) // sw + 1
    s = x.strides
    return np.lib.stride_tricks.as_strided(
        x, (n, oh, ow, kh, kw, c), (s[0], s[1] * sh, s[2] * sw, s[1] * dh, s[2] * dw, s[3]), writeable=False)


def conv2d(x, w, b, o):
    kh, kw = w.shape[1], w.shape[2]
    if o["padding"] == "SAME":
        x = pad_same(x, kh, kw, o["stride_h"], o["stride_w"], o["dilation_h"], o["dilation_w"])
    win = windows(np.ascontiguousarray(x), kh, kw, o["stride_h"], o["stride_w"], o["dilation_h"], o["dilation_w"])
    y = np.einsum("nhwijc,oijc->nhwo", win, w, optimize=True)
    return y + b if b is not None else y


def depthwise(x, w, b, o):
    kh, kw = w.shape[1], w.shape[2]
    if o["depth_multiplier"] != 1:
        raise tflite_graph.ModelError("depth multiplier %d" % o["depth_multiplier"])
    if o["padding"] == "SAME":
        x = pad_same(x, kh, kw, o["stride_h"], o["stride_w"], o["dilation_h"], o["dilation_w"])
    win = windows(np.ascontiguousarray(x), kh, kw, o["stride_h"], o["stride_w"], o["dilation_h"], o["dilation_w"])
    y = np.einsum("nhwijc,ijc->nhwc", win, w[0], optimize=True)
    return y + b if b is not None else y


def transpose_conv_bias(x, w, b, o, out_shape):
    """MediaPipe's Convolution2DTransposeBias: every input pixel scatters its kernel into the
    output at stride steps; SAME cuts the overhang, the first half at the start."""
    n, h, wi, c = x.shape
    oc, kh, kw, _ = w.shape
    sh, sw = o["stride_h"], o["stride_w"]
    full_h = (h - 1) * sh + kh
    full_w = (wi - 1) * sw + kw
    full = np.zeros((n, full_h, full_w, oc), np.float32)
    for i in range(kh):
        for j in range(kw):
            contrib = np.einsum("nhwc,oc->nhwo", x, w[:, i, j, :])
            full[:, i:i + (h - 1) * sh + 1:sh, j:j + (wi - 1) * sw + 1:sw, :] += contrib
    oh, ow = out_shape[1], out_shape[2]
    top = (full_h - oh) // 2
    left = (full_w - ow) // 2
    return full[:, top:top + oh, left:left + ow, :] + b


def resize_bilinear_half_pixel(x, oh, ow):
    """TFLite's ResizeBilinear with half_pixel_centers (reference_ops)."""
    _, h, w, _ = x.shape

    def axis(out, size):
        scale = size / out
        v = (np.arange(out) + 0.5) * scale - 0.5
        lo = np.maximum(np.floor(v), 0).astype(int)
        hi = np.minimum(np.ceil(v), size - 1).astype(int)
        return v, lo, hi

    yv, y0, y1 = axis(oh, h)
    xv, x0, x1 = axis(ow, w)
    dy = (yv - y0)[None, :, None, None]
    dx = (xv - x0)[None, None, :, None]
    a = x[:, y0][:, :, x0]
    b = x[:, y0][:, :, x1]
    c = x[:, y1][:, :, x0]
    d = x[:, y1][:, :, x1]
    return a * (1 - dy) * (1 - dx) + b * (1 - dy) * dx + c * dy * (1 - dx) + d * dy * dx


def activation(y, name):
    if name is None:
        return y
    if name == "RELU":
        return np.maximum(y, 0)
    if name == "RELU6":
        return np.clip(y, 0, 6)
    raise tflite_graph.ModelError("activation %s" % name)


def run(graph, inp):
    values = {graph.inputs[0]: inp.astype(np.float32)}

    def get(i):
        if i in values:
            return values[i]
        c = tflite_graph.constant(graph, i)
        if c is None:
            raise tflite_graph.ModelError("tensor %d has no value" % i)
        return c.astype(np.float32) if c.dtype != np.int32 else c

    for op in graph.operators:
        o = op.options
        k = op.op
        if k == "DEQUANTIZE":
            continue
        ins = op.inputs
        if k == "CONV_2D":
            y = activation(conv2d(get(ins[0]), get(ins[1]), get(ins[2]) if len(ins) > 2 else None, o), o["activation"])
        elif k == "DEPTHWISE_CONV_2D":
            y = activation(depthwise(get(ins[0]), get(ins[1]), get(ins[2]) if len(ins) > 2 else None, o), o["activation"])
        elif k == "Convolution2DTransposeBias":
            y = transpose_conv_bias(get(ins[0]), get(ins[1]), get(ins[2]), o, graph.tensors[op.outputs[0]].shape)
        elif k == "ADD":
            y = activation(get(ins[0]) + get(ins[1]), o["activation"])
        elif k == "MUL":
            y = activation(get(ins[0]) * get(ins[1]), o["activation"])
        elif k == "RELU":
            y = np.maximum(get(ins[0]), 0)
        elif k == "HARD_SWISH":
            x = get(ins[0])
            y = x * np.clip(x + 3, 0, 6) / 6
        elif k == "LOGISTIC":
            y = np.exp(-np.logaddexp(0, -get(ins[0])))
        elif k == "MEAN":
            axes = tuple(get(ins[1]).tolist())
            y = np.mean(get(ins[0]), axis=axes, keepdims=o["keep_dims"])
        elif k == "RESIZE_BILINEAR":
            oh, ow = get(ins[1]).tolist()
            y = resize_bilinear_half_pixel(get(ins[0]), oh, ow)
        else:
            raise tflite_graph.ModelError("operator %s" % k)
        values[op.outputs[0]] = y.astype(np.float32)
    return values[graph.outputs[0]]


def main(argv):
    if len(argv) != 4:
        print("usage: tflite_reference.py MODEL.tflite INPUT.f32 OUTPUT.f32", file=sys.stderr)
        return 2
    graph = tflite_graph.read(argv[1])
    shape = graph.tensors[graph.inputs[0]].shape
    inp = np.fromfile(argv[2], dtype="<f4")
    if inp.size != np.prod(shape):
        print("tflite_reference: the input holds %d values, the model takes %s" % (inp.size, shape), file=sys.stderr)
        return 1
    out = run(graph, inp.reshape(shape))
    out.astype("<f4").tofile(argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
