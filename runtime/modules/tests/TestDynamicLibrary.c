/* A library the dynamic-loader tests open: two symbols and a counter of its loads. */
static int s_Loads = 0;

__attribute__((constructor)) static void CountLoad(void)
{
    ++s_Loads;
}

int PlenxTestAnswer(void)
{
    return 42;
}

int PlenxTestLoads(void)
{
    return s_Loads;
}
