// The precompiled headers of a group are built with this file's target (see LumvanePch.cmake).
