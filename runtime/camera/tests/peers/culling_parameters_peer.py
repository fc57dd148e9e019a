#!/usr/bin/python3
# Unpacks culling parameter records (1552 bytes each, little-endian) with the managed layout
# and prints each record's fields, one "name=v1,v2,..." line per field, records separated by
# "---".
import struct
import sys

# (name, struct format of the field); "x" runs are the unwritten stretches.
LAYOUT = [
    ("lod.isOrthographic", "i"), ("lod.position", "3f"), ("lod.fieldOfView", "f"), ("lod.orthoSize", "f"),
    ("lod.pixelHeight", "i"),
    ("cullingPlanes", "40f"), ("cullingPlaneCount", "i"), ("cullingMask", "I"), ("", "4x"), ("sceneMask", "Q"),
    ("layerCullDistances", "32f"), ("layerCull", "i"), ("worldToClipMatrix", "16f"), ("position", "3f"),
    ("shadowDistance", "f"), ("cullingFlags", "i"), ("reflectionProbeSortOptions", "i"),
    ("screenRect", "4f"), ("viewDir", "3f"), ("projectionNear", "f"), ("projectionFar", "f"), ("cameraNear", "f"),
    ("cameraFar", "f"), ("cameraAspect", "f"),
    ("cameraToWorld", "16f"), ("actualWorldToClip", "16f"), ("cameraClipToWorld", "16f"),
    ("cameraWorldToClip", "16f"), ("implicitProjection", "16f"), ("stereoWorldToClipLeft", "16f"),
    ("stereoWorldToClipRight", "16f"), ("worldToCamera", "16f"),
    ("up", "3f"), ("right", "3f"), ("transformDirection", "3f"), ("cameraEuler", "3f"), ("velocity", "3f"),
    ("farPlaneWorldSpaceLength", "f"), ("", "4x"), ("shadowCullPlanes", "24f"), ("cameraCullPlanes", "24f"),
    ("baseFarDistance", "f"), ("", "12x"), ("cameraLayerCullDistances", "32f"), ("layerCullSpherical", "i"),
    ("", "4x"), ("coreCullingMask", "I"), ("cameraInstanceID", "i"), ("renderImmediateObjects", "i"),
    ("cameraType", "i"), ("stereoViewMatrix", "16f"), ("stereoProjectionMatrix", "16f"), ("stereoSeparation", "f"),
    ("", "4x"),
]
RECORD = "<" + "".join(fmt for _, fmt in LAYOUT)
assert struct.calcsize(RECORD) == 1552, struct.calcsize(RECORD)

data = open(sys.argv[1], "rb").read()
for start in range(0, len(data), 1552):
    values = list(struct.unpack(RECORD, data[start:start + 1552]))
    for name, fmt in LAYOUT:
        if not name:
            continue
        count = int(fmt[:-1]) if len(fmt) > 1 else 1
        field, values = values[:count], values[count:]
        print(name + "=" + ",".join(repr(v) for v in field))
    print("---")
