#ifdef VERTEX
#version 150
in vec4 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 vs_TEXCOORD0;
uniform mat4 plenx_ObjectToWorld;
uniform mat4 plenx_MatrixVP;
uniform vec4 _MainTex_ST;
void main()
{
    vs_TEXCOORD0 = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;
    gl_Position = plenx_MatrixVP * (plenx_ObjectToWorld * in_POSITION0);
}
#endif
#ifdef FRAGMENT
#version 150
uniform sampler2D _MainTex;
in vec2 vs_TEXCOORD0;
out vec4 SV_Target0;
void main()
{
    SV_Target0 = texture(_MainTex, vs_TEXCOORD0);
}
#endif
