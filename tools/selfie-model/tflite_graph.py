"""Reads a TFLite model (a FlatBuffer) into plain Python objects: tensors with their constant
data as numpy arrays, and operators with their options. Only what the selfie-segmentation
models use is read; anything else stops with a clear message.

The TFLite schema is read field by field with the flatbuffers runtime (no generated code): the
numbers below are the fields' slots in TensorFlow Lite's schema.fbs.
"""
import struct

import flatbuffers
import numpy as np
from flatbuffers.table import Table
from flatbuffers import number_types as N

# Builtin operator codes (schema.fbs BuiltinOperator).
OPS = {
    0: "ADD", 1: "AVERAGE_POOL_2D", 2: "CONCATENATION", 3: "CONV_2D", 4: "DEPTHWISE_CONV_2D",
    6: "DEQUANTIZE", 14: "LOGISTIC", 17: "MAX_POOL_2D", 18: "MUL", 19: "RELU", 21: "RELU6",
    22: "RESHAPE", 23: "RESIZE_BILINEAR", 32: "CUSTOM", 34: "PAD", 40: "MEAN", 117: "HARD_SWISH",
}
# Tensor types (schema.fbs TensorType).
TYPES = {0: np.float32, 1: np.float16, 2: np.int32, 3: np.uint8, 4: np.int64}
ACTIVATIONS = {0: None, 1: "RELU", 3: "RELU6"}
PADDING = {0: "SAME", 1: "VALID"}


class ModelError(Exception):
    pass


def _table(buf, pos):
    t = Table(buf, pos)
    return t


def _field_offset(t, slot):
    return t.Offset(4 + 2 * slot)


def _scalar(t, slot, kind, default):
    o = _field_offset(t, slot)
    if not o:
        return default
    return t.Get(kind, o + t.Pos)


def _string(t, slot):
    o = _field_offset(t, slot)
    if not o:
        return None
    return t.String(o + t.Pos).decode("utf-8")


def _vector_len(t, slot):
    o = _field_offset(t, slot)
    return t.VectorLen(o) if o else 0


def _vector_tables(t, slot):
    o = _field_offset(t, slot)
    if not o:
        return []
    start = t.Vector(o)
    out = []
    for i in range(t.VectorLen(o)):
        x = start + i * 4
        out.append(_table(t.Bytes, t.Indirect(x)))
    return out


def _vector_ints(t, slot):
    o = _field_offset(t, slot)
    if not o:
        return []
    start = t.Vector(o)
    n = t.VectorLen(o)
    return list(struct.unpack_from("<%di" % n, t.Bytes, start))


def _vector_bytes(t, slot):
    o = _field_offset(t, slot)
    if not o:
        return b""
    start = t.Vector(o)
    n = t.VectorLen(o)
    return bytes(t.Bytes[start:start + n])


def _sub_table(t, slot):
    o = _field_offset(t, slot)
    if not o:
        return None
    return _table(t.Bytes, t.Indirect(o + t.Pos))


class Tensor:
    def __init__(self, index, name, shape, dtype, data):
        self.index = index
        self.name = name
        self.shape = shape
        self.dtype = dtype
        self.data = data  # numpy array for constants, else None


class Operator:
    def __init__(self, op, inputs, outputs, options):
        self.op = op
        self.inputs = inputs
        self.outputs = outputs
        self.options = options


class Graph:
    def __init__(self, tensors, operators, inputs, outputs):
        self.tensors = tensors
        self.operators = operators
        self.inputs = inputs
        self.outputs = outputs


def _options(op, t, custom):
    """The operator's options as a dict."""
    if op == "CONV_2D":
        return {"padding": PADDING[_scalar(t, 0, N.Int8Flags, 0)], "stride_w": _scalar(t, 1, N.Int32Flags, 0),
                "stride_h": _scalar(t, 2, N.Int32Flags, 0), "activation": ACTIVATIONS[_scalar(t, 3, N.Int8Flags, 0)],
                "dilation_w": _scalar(t, 4, N.Int32Flags, 1), "dilation_h": _scalar(t, 5, N.Int32Flags, 1)}
    if op == "DEPTHWISE_CONV_2D":
        return {"padding": PADDING[_scalar(t, 0, N.Int8Flags, 0)], "stride_w": _scalar(t, 1, N.Int32Flags, 0),
                "stride_h": _scalar(t, 2, N.Int32Flags, 0), "depth_multiplier": _scalar(t, 3, N.Int32Flags, 0),
                "activation": ACTIVATIONS[_scalar(t, 4, N.Int8Flags, 0)],
                "dilation_w": _scalar(t, 5, N.Int32Flags, 1), "dilation_h": _scalar(t, 6, N.Int32Flags, 1)}
    if op in ("AVERAGE_POOL_2D", "MAX_POOL_2D"):
        return {"padding": PADDING[_scalar(t, 0, N.Int8Flags, 0)], "stride_w": _scalar(t, 1, N.Int32Flags, 0),
                "stride_h": _scalar(t, 2, N.Int32Flags, 0), "filter_w": _scalar(t, 3, N.Int32Flags, 0),
                "filter_h": _scalar(t, 4, N.Int32Flags, 0), "activation": ACTIVATIONS[_scalar(t, 5, N.Int8Flags, 0)]}
    if op in ("ADD", "MUL"):
        return {"activation": ACTIVATIONS[_scalar(t, 0, N.Int8Flags, 0)] if t else None}
    if op == "CONCATENATION":
        return {"axis": _scalar(t, 0, N.Int32Flags, 0), "activation": ACTIVATIONS[_scalar(t, 1, N.Int8Flags, 0)]}
    if op == "RESIZE_BILINEAR":
        return {"align_corners": bool(_scalar(t, 2, N.BoolFlags, False)) if t else False,
                "half_pixel_centers": bool(_scalar(t, 3, N.BoolFlags, False)) if t else False}
    if op == "MEAN":
        return {"keep_dims": bool(_scalar(t, 0, N.BoolFlags, False)) if t else False}
    if op == "Convolution2DTransposeBias":
        # MediaPipe's custom op keeps TfLiteTransposeConvParams raw: padding (1 same, 2 valid),
        # stride width, stride height, as 32-bit integers.
        padding, stride_w, stride_h = struct.unpack_from("<3i", custom, 0)
        return {"padding": {1: "SAME", 2: "VALID"}[padding], "stride_w": stride_w, "stride_h": stride_h}
    return {}


def read(path):
    with open(path, "rb") as f:
        buf = bytearray(f.read())
    model = _table(buf, flatbuffers.encode.Get(N.UOffsetTFlags.packer_type, buf, 0))
    codes = []
    for oc in _vector_tables(model, 1):
        code = max(_scalar(oc, 0, N.Int8Flags, 0), _scalar(oc, 3, N.Int32Flags, 0))
        name = OPS.get(code)
        if name == "CUSTOM":
            name = _string(oc, 1)
        if name is None:
            raise ModelError("operator code %d is not supported" % code)
        codes.append(name)
    buffers = [_vector_bytes(b, 0) for b in _vector_tables(model, 4)]
    subgraphs = _vector_tables(model, 2)
    if len(subgraphs) != 1:
        raise ModelError("expected one subgraph, found %d" % len(subgraphs))
    sg = subgraphs[0]
    tensors = []
    for i, t in enumerate(_vector_tables(sg, 0)):
        shape = _vector_ints(t, 0)
        ttype = _scalar(t, 1, N.Int8Flags, 0)
        if ttype not in TYPES:
            raise ModelError("tensor type %d is not supported" % ttype)
        dtype = TYPES[ttype]
        raw = buffers[_scalar(t, 2, N.Uint32Flags, 0)]
        data = np.frombuffer(raw, dtype=dtype).reshape(shape).copy() if raw else None
        tensors.append(Tensor(i, _string(t, 3), shape, dtype, data))
    operators = []
    for o in _vector_tables(sg, 3):
        op = codes[_scalar(o, 0, N.Uint32Flags, 0)]
        inputs = _vector_ints(o, 1)
        outputs = _vector_ints(o, 2)
        options = _options(op, _sub_table(o, 4), _vector_bytes(o, 5))
        operators.append(Operator(op, inputs, outputs, options))
    return Graph(tensors, operators, _vector_ints(sg, 1), _vector_ints(sg, 2))


def constant(graph, index):
    """A constant tensor as float32 (fp16 weights are widened; DEQUANTIZE outputs are resolved)."""
    t = graph.tensors[index]
    if t.data is not None:
        return t.data.astype(np.float32) if t.dtype == np.float16 else t.data
    for o in graph.operators:
        if o.op == "DEQUANTIZE" and o.outputs[0] == index:
            return constant(graph, o.inputs[0]).astype(np.float32)
    return None
