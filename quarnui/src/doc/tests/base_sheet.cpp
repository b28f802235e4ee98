// The UI's base style-sheet text, as the theme ships it, for tests that parse it.
namespace quarndoc_testing {

// Holds style-sheet text as one raw string for tests to parse. The extern declaration is needed
// because a const pointer at namespace scope is otherwise private to its source file. The cascade
// test depends on details of the text: the sliderbar's opacities of 0.1, 0.2 and 0.3, the 12dp
// width of the vertical scrollbar, and the two uses of PrimaryL, which are counted as two
// warnings. The hover rule excludes :active, so a bar that is both hovered and active gets 0.3.
extern const char* const kBaseSheetText;
const char* const kBaseSheetText = R"(
*, *:before, *:after {
  box-sizing: border-box;
}

div, p, h1 {
  display: block;
}

em {
  font-style: italic;
}

strong {
  font-weight: bold;
}

select {
  text-align: left;
}

p {
  text-align: left;
}

input.text, input.password, select, textarea {
  height: auto;
}

input.radio {
  flex: 0;
  width: 0dp;
  nav-up: auto;
  nav-right: auto;
  nav-down: auto;
  nav-left: auto;
  tab-index: auto;
  focus: auto;
}

input.checkbox {
  width: 20dp;
  height: 20dp;
  nav-up: auto;
  nav-right: auto;
  nav-down: auto;
  nav-left: auto;
  tab-index: auto;
  focus: auto;
}

scrollbarvertical, scrollbarhorizontal {
  margin: 0;
  border: 0;
}

scrollbarvertical slidertrack, scrollbarhorizontal slidertrack {
  background: PrimaryL;
  opacity: 0.05;
}

scrollbarvertical sliderbar, scrollbarhorizontal sliderbar {
  border-radius: 5dp;
  background: PrimaryL;
  opacity: 0.1;
}

scrollbarvertical sliderbar:hover:not(:active), scrollbarhorizontal sliderbar:hover:not(:active) {
  opacity: 0.2;
}

scrollbarvertical sliderbar:active, scrollbarhorizontal sliderbar:active {
  opacity: 0.3;
}

scrollbarvertical sliderarrowdec, scrollbarvertical sliderarrowinc, scrollbarhorizontal sliderarrowdec, scrollbarhorizontal sliderarrowinc {
  width: 0;
  height: 0;
}

scrollbarvertical {
  width: 12dp;
}

scrollbarvertical slidertrack {
  width: 12dp;
}

scrollbarvertical sliderbar {
  width: 12dp;
}

scrollbarhorizontal {
  height: 12dp;
}

scrollbarhorizontal slidertrack {
  height: 12dp;
}

scrollbarhorizontal sliderbar {
  height: 12dp;
}
)";

} // namespace quarndoc_testing
