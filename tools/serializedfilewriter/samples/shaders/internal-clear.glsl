#ifdef VERTEX
#version 150
in vec4 in_POSITION0;
in vec4 in_COLOR0;
out vec4 vs_COLOR0;
uniform mat4 plenx_ObjectToWorld;
uniform mat4 plenx_MatrixVP;
void main()
{
    vs_COLOR0 = in_COLOR0;
    gl_Position = plenx_MatrixVP * (plenx_ObjectToWorld * in_POSITION0);
}
#endif
#ifdef FRAGMENT
#version 150
in vec4 vs_COLOR0;
out vec4 SV_Target0;
void main()
{
    SV_Target0 = vs_COLOR0;
}
#endif
