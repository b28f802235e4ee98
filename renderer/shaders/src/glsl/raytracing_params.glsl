// The ray-tracing constants as the post-process and the debug view read them (RaytracingParams).
struct RaytracingParams {
    vec4 resolution; // width, height, 1 / width, 1 / height
    float motionBlurStrength;
    uint motionBlurSamples;
    float tonemapExposure;
    float tonemapBlack;
    float tonemapWhite;
    uint visualizationMode;
    uint pad0;
    uint pad1;
};
