#ifdef VERTEX
#version 150
in vec4 in_POSITION0;
uniform mat4 plenx_ObjectToWorld;
uniform mat4 plenx_MatrixVP;
void main()
{
    gl_Position = plenx_MatrixVP * (plenx_ObjectToWorld * in_POSITION0);
}
#endif
#ifdef FRAGMENT
#version 150
uniform vec4 _Color;
out vec4 SV_Target0;
void main()
{
    SV_Target0 = _Color;
}
#endif
