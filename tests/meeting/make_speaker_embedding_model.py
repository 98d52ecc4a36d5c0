"""Writes small ONNX models with the interface of speaker-embedding exports.

usage: make_speaker_embedding_model.py OUT.onnx [embedding|sequence]

"embedding": "feats" float [1, T, 80] in, "embs" float [1, 40] out: the
spread over time of a fixed projection of the frames (statistics pooling,
as the real models end). "sequence" keeps the time axis ([1, T, 40]), an
interface the service must refuse.
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

out, kind = sys.argv[1], (sys.argv[2] if len(sys.argv) > 2 else "embedding")
bins, dim = 80, 40
n = np.arange(bins)
projection = np.stack([np.cos(np.pi * (k + 1) * (n + 0.5) / bins) for k in range(dim)], axis=1)
nodes = [helper.make_node("MatMul", ["feats", "projection"], ["projected"])]
if kind == "embedding":
    nodes += [
        helper.make_node("Mul", ["projected", "projected"], ["squared"]),
        helper.make_node("ReduceMean", ["squared"], ["pooled"], axes=[1], keepdims=0),
        helper.make_node("Sqrt", ["pooled"], ["embs"]),
    ]
    shape = [1, dim]
else:
    nodes += [helper.make_node("Identity", ["projected"], ["embs"])]
    shape = [1, "T", dim]
graph = helper.make_graph(
    nodes,
    "speaker_embedding",
    [helper.make_tensor_value_info("feats", TensorProto.FLOAT, [1, "T", bins])],
    [helper.make_tensor_value_info("embs", TensorProto.FLOAT, shape)],
    [numpy_helper.from_array(projection.astype(np.float32), "projection")],
)
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
model.ir_version = 8
onnx.checker.check_model(model)
onnx.save(model, out)
