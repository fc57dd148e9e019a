/* A native plug-in that exports none of the engine's entry points. */
int TestPluginEmptyMarker(void)
{
    return 1;
}
