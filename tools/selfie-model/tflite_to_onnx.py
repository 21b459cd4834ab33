#!/usr/bin/python3
"""Converts MediaPipe's selfie-segmentation TFLite model to an ONNX model that OpenCV's dnn
module (4.6) reads.

    tflite_to_onnx.py MODEL.tflite OUT.onnx

The ONNX model takes "input" 1x3xHxW (RGB in [0, 1], NCHW) and gives "mask" 1x1xHxW (the
probability that a pixel shows a person). What changes on the way:
- fp16 weights (DEQUANTIZE of constants) become fp32 constants;
- NHWC tensors become NCHW, weights are transposed to ONNX's layouts;
- TensorFlow's SAME padding becomes explicit (asymmetric) pads;
- HARD_SWISH becomes HardSwish (OpenCV 4.6 refuses the Clip with three inputs that a
  decomposition would need), MEAN over height and width becomes GlobalAveragePool,
  RESIZE_BILINEAR with half-pixel centres becomes Resize (linear, half_pixel);
- MediaPipe's custom Convolution2DTransposeBias becomes ConvTranspose with its bias.
Anything else stops the conversion with a message.
"""
import math
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

import tflite_graph

OPSET = 14


def same_pads(in_size, kernel, stride, dilation=1):
    effective = (kernel - 1) * dilation + 1
    out = math.ceil(in_size / stride)
    total = max((out - 1) * stride + effective - in_size, 0)
    return total // 2, total - total // 2


class Converter:
    def __init__(self, graph):
        self.g = graph
        self.nodes = []
        self.initializers = []
        self.names = {}
        self.counter = 0

    def name(self, index):
        return self.names.setdefault(index, "t%d" % index)

    def const(self, array, hint):
        self.counter += 1
        n = "%s_%d" % (hint, self.counter)
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), n))
        return n

    def weights(self, index):
        w = tflite_graph.constant(self.g, index)
        if w is None:
            raise tflite_graph.ModelError("tensor %d is not a constant" % index)
        return w.astype(np.float32)

    def activation(self, out_name, activation):
        if activation is None:
            return out_name
        if activation == "RELU":
            fused = out_name + "_pre"
            self.nodes[-1].output[0] = fused
            self.nodes.append(helper.make_node("Relu", [fused], [out_name]))
            return out_name
        raise tflite_graph.ModelError("fused activation %s is not supported" % activation)

    def shape(self, index):
        return self.g.tensors[index].shape

    def convert(self):
        for op in self.g.operators:
            getattr(self, "op_" + op.op)(op)
        inp = self.g.inputs[0]
        out = self.g.outputs[0]
        n, h, w, c = self.shape(inp)
        # Our names for the model's ends.
        self.names[inp] = "input"
        for node in self.nodes:
            node.input[:] = ["input" if x == "t%d" % inp else x for x in node.input]
        last = self.name(out)
        self.nodes.append(helper.make_node("Identity", [last], ["mask"]))
        graph = helper.make_graph(
            self.nodes, "selfie_segmentation",
            [helper.make_tensor_value_info("input", TensorProto.FLOAT, [n, c, h, w])],
            [helper.make_tensor_value_info("mask", TensorProto.FLOAT, [n, 1, h, w])],
            self.initializers)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                                  producer_name="tesmo tflite_to_onnx")
        model.ir_version = 7
        onnx.checker.check_model(model)
        return model

    # ----- operators -----
    def op_DEQUANTIZE(self, op):
        pass  # constants are widened where they are used

    def conv_pads(self, op, kh, kw):
        o = op.options
        _, h, w, _ = self.shape(op.inputs[0])
        if o["padding"] == "VALID":
            return [0, 0, 0, 0]
        t, b = same_pads(h, kh, o["stride_h"], o.get("dilation_h", 1))
        l, r = same_pads(w, kw, o["stride_w"], o.get("dilation_w", 1))
        return [t, l, b, r]

    def op_CONV_2D(self, op):
        w = self.weights(op.inputs[1])  # OHWI
        o = op.options
        kh, kw = w.shape[1], w.shape[2]
        inputs = [self.name(op.inputs[0]), self.const(w.transpose(0, 3, 1, 2), "conv_w")]
        if len(op.inputs) > 2 and op.inputs[2] >= 0:
            inputs.append(self.const(self.weights(op.inputs[2]), "conv_b"))
        out = self.name(op.outputs[0])
        self.nodes.append(helper.make_node(
            "Conv", inputs, [out], kernel_shape=[kh, kw], strides=[o["stride_h"], o["stride_w"]],
            dilations=[o["dilation_h"], o["dilation_w"]], pads=self.conv_pads(op, kh, kw)))
        self.activation(out, o["activation"])

    def op_DEPTHWISE_CONV_2D(self, op):
        w = self.weights(op.inputs[1])  # 1 x KH x KW x (C * multiplier)
        o = op.options
        kh, kw = w.shape[1], w.shape[2]
        channels = self.shape(op.inputs[0])[3]
        inputs = [self.name(op.inputs[0]), self.const(w.transpose(3, 0, 1, 2), "dw_w")]
        if len(op.inputs) > 2 and op.inputs[2] >= 0:
            inputs.append(self.const(self.weights(op.inputs[2]), "dw_b"))
        out = self.name(op.outputs[0])
        self.nodes.append(helper.make_node(
            "Conv", inputs, [out], kernel_shape=[kh, kw], strides=[o["stride_h"], o["stride_w"]],
            dilations=[o["dilation_h"], o["dilation_w"]], pads=self.conv_pads(op, kh, kw), group=channels))
        self.activation(out, o["activation"])

    def op_Convolution2DTransposeBias(self, op):
        w = self.weights(op.inputs[1])  # O x KH x KW x I
        b = self.weights(op.inputs[2])
        o = op.options
        kh, kw = w.shape[1], w.shape[2]
        _, h, wi, _ = self.shape(op.inputs[0])
        _, oh, ow, _ = self.shape(op.outputs[0])
        # Output size = input * stride (SAME): what the kernel adds beyond it is cut, the
        # first half at the start as TensorFlow does.
        th = max((h - 1) * o["stride_h"] + kh - oh, 0)
        tw = max((wi - 1) * o["stride_w"] + kw - ow, 0)
        pads = [th // 2, tw // 2, th - th // 2, tw - tw // 2]
        self.nodes.append(helper.make_node(
            "ConvTranspose", [self.name(op.inputs[0]), self.const(w.transpose(3, 0, 1, 2), "deconv_w"),
                              self.const(b, "deconv_b")],
            [self.name(op.outputs[0])], kernel_shape=[kh, kw], strides=[o["stride_h"], o["stride_w"]], pads=pads))

    def elementwise(self, op, onnx_op):
        inputs = []
        for i in op.inputs:
            c = tflite_graph.constant(self.g, i)
            if c is not None:
                c = c.astype(np.float32)
                if c.ndim == 4:
                    c = c.transpose(0, 3, 1, 2)
                inputs.append(self.const(c, onnx_op.lower()))
            else:
                inputs.append(self.name(i))
        out = self.name(op.outputs[0])
        self.nodes.append(helper.make_node(onnx_op, inputs, [out]))
        self.activation(out, op.options.get("activation"))

    def op_ADD(self, op):
        self.elementwise(op, "Add")

    def op_MUL(self, op):
        self.elementwise(op, "Mul")

    def unary(self, op, onnx_op):
        self.nodes.append(helper.make_node(onnx_op, [self.name(op.inputs[0])], [self.name(op.outputs[0])]))

    def op_RELU(self, op):
        self.unary(op, "Relu")

    def op_HARD_SWISH(self, op):
        self.unary(op, "HardSwish")

    def op_LOGISTIC(self, op):
        self.unary(op, "Sigmoid")

    def op_MEAN(self, op):
        axes = sorted(tflite_graph.constant(self.g, op.inputs[1]).tolist())
        if axes != [1, 2] or not op.options["keep_dims"]:
            raise tflite_graph.ModelError("MEAN over %s is not supported" % axes)
        self.unary(op, "GlobalAveragePool")

    def op_RESIZE_BILINEAR(self, op):
        if not op.options["half_pixel_centers"] or op.options["align_corners"]:
            raise tflite_graph.ModelError("RESIZE_BILINEAR without half-pixel centres is not supported")
        _, h, w, _ = self.shape(op.inputs[0])
        oh, ow = tflite_graph.constant(self.g, op.inputs[1]).tolist()
        scales = np.array([1.0, 1.0, oh / h, ow / w], dtype=np.float32)
        self.nodes.append(helper.make_node(
            "Resize", [self.name(op.inputs[0]), self.const(np.zeros(0, np.float32), "roi"), self.const(scales, "scales")],
            [self.name(op.outputs[0])], mode="linear", coordinate_transformation_mode="half_pixel"))

    def __getattr__(self, attr):
        if attr.startswith("op_"):
            raise tflite_graph.ModelError("operator %s is not supported" % attr[3:])
        raise AttributeError(attr)


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[3].strip(), file=sys.stderr)
        return 2
    try:
        model = Converter(tflite_graph.read(argv[1])).convert()
    except (tflite_graph.ModelError, OSError) as e:
        print("tflite_to_onnx: %s" % e, file=sys.stderr)
        return 1
    tmp = argv[2] + ".tmp"
    onnx.save(model, tmp)
    import os
    os.replace(tmp, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
